/*
 * Runs the element steps in a fixed order (span, li, p, iframe, a, div, img), then the product's
 * own numeric reference, line and tag table steps, with the quotation mark step and the squeeze
 * placed among them and entity decoding last. Most element steps go through EachElement, which
 * asks FindXmlElement for the first element from offset zero and splices in what the step's lambda
 * returns. Bytes that a splice brings together can therefore form a new element for the next
 * search. Only the paragraph steps keep a search position that moves past elements they leave in
 * place.
 */
#pragma once
// HTML to story text written the slow, literal way: every element step rebuilds the whole text
// and searches again from its start, the quotation-mark step searches again from the start after
// each replacement, the squeeze repeats each replacement until it finds nothing.
// The product's steps must give exactly these bytes.
#include "webfeeds/HtmlEntities.h"
#include "webfeeds/HtmlToStoryText.h"
#include "webfeeds/Markup.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace reference {

// start and end are byte offsets of the whole element, start tag through end tag, so the element's
// bytes [start, end) give way to `with`.
inline void Splice(std::string& text, const XmlElement& element, const std::string& with) {
    text = text.substr(0, element.start) + with + text.substr(element.end);
}

template <typename Replacement>
void EachElement(std::string& text, const char* tag, Replacement replacement) {
    // The lambda reads the element's attributes and content from the text before the splice, so
    // each replacement is built from the bytes as they stood when the element was found.
    while (const auto element = FindXmlElement(text, tag, 0))
        Splice(text, *element, replacement(*element));
}

// Each element, and the `alsoAfter` bytes behind it, taken out.
inline void RemoveEach(std::string& text, const char* tag, std::size_t alsoAfter) {
    // The end is clamped to the text's size, so for "<li>x</li>a" with alsoAfter 2 only the one
    // trailing byte goes with the element.
    while (const auto element = FindXmlElement(text, tag, 0))
        text = text.substr(0, element->start) + text.substr(std::min(element->end + alsoAfter, text.size()));
}

// The four paragraphs have no attributes, so the paragraph step keeps them as they are.
inline std::string Framing(const std::string& x) {
    return "\n<p></p>\n<p></p>[" + x + "]\n<p></p>\n<p></p>";
}

// Between href=" and the next quotation mark of the attribute text; false without.
inline bool Href(const std::string& attributes, std::string& address) {
    const std::size_t href = attributes.find("href=\"");
    if (href == std::string::npos)
        return false;
    const std::size_t end = attributes.find('"', href + 6);
    if (end == std::string::npos)
        return false;
    address = attributes.substr(href + 6, end - href - 6);
    return true;
}

inline void Span(std::string& text) {
    EachElement(text, "span", [&](const XmlElement& e) {
        const std::string content(e.Value(text));
        const std::size_t src = content.find("src=\"");
        // The source must start at least two bytes into the content: "xx src=" passes, " src="
        // does not, and then the whole span, content included, is taken out.
        if (src != std::string::npos && src >= 2) {
            const std::size_t end = content.find('"', src + 5);
            if (end != std::string::npos)
                return Framing(content.substr(src + 5, end - src - 5));
        }
        return std::string();
    });
}

inline void ListItem(std::string& text) {
    EachElement(text, "li", [](const XmlElement&) { return std::string(); });
}

// An element with attributes other than "/" becomes a plain "<p>" with its content and "</p>", or
// just "<p>" in the short form. The next search finds that plain start tag at the same offset, and
// since it has no attributes the position moves 3 bytes past its start. For "<p
// class=\"lead\">Lead</p>" that gives "<p>Lead</p>" and then position 3.
inline void Paragraphs(std::string& text, bool shortForm) {
    std::ptrdiff_t position = 0;
    while (const auto e = FindXmlElement(text, "p", position)) {
        const std::string attributes(e->Attributes(text));
        if (!attributes.empty() && attributes != "/")
            Splice(text, *e, shortForm ? "<p>" : "<p>" + std::string(e->Value(text)) + "</p>");
        else
            position = static_cast<std::ptrdiff_t>(e->start) + 3;
    }
}

inline void Paragraph(std::string& text) { Paragraphs(text, false); }
inline void ShortParagraph(std::string& text) { Paragraphs(text, true); }

// A frame without href, such as one with only src, is taken out along with its content; with one,
// the framed address comes before the content it keeps.
inline void Iframe(std::string& text) {
    EachElement(text, "iframe", [&](const XmlElement& e) {
        std::string address;
        if (!Href(std::string(e.Attributes(text)), address))
            return std::string();
        return Framing(address) + std::string(e.Value(text));
    });
}

inline void Anchor(std::string& text, const AudioLinks& audio) {
    EachElement(text, "a", [&](const XmlElement& e) {
        std::string address;
        if (!Href(std::string(e.Attributes(text)), address))
            return std::string();
        const std::size_t slash = address.rfind('/');
        const std::string fileName = slash == std::string::npos ? address : address.substr(slash + 1);
        const std::size_t dot = fileName.rfind('.');
        std::string extension = dot == std::string::npos ? "" : fileName.substr(dot);
        for (char& c : extension)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".mp3" || extension == ".wav" || extension == ".avi") {
            audio.startDownload(address);
            return Framing(audio.audioPath + fileName);
        }
        return Framing(address) + std::string(e.Value(text));
    });
}

// The division's tags go and its content stays.
inline void Div(std::string& text) {
    EachElement(text, "div", [&](const XmlElement& e) { return std::string(e.Value(text)); });
}

inline void Image(std::string& text) {
    EachElement(text, "img", [&](const XmlElement& e) { return std::string(e.Value(text)); });
}

// Every occurrence once, left to right, as a string class's Replace does.
inline void Replace(std::string& text, const std::string& from, const std::string& to) {
    // Matches never overlap. Three spaces with "  " replaced by " " leave one space plus the
    // unmatched third, i.e. two spaces, which is why Squeeze repeats each pair.
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size())
        out += text.substr(at, hit - at) + to;
    text = out + text.substr(at);
}

inline void QuotationMarks(std::string& text) {
    for (;;) {
        // A match at offset 0 ends the step, so text that starts with these bytes keeps every mark
        // in it. The search restarts from the start after each change.
        const std::size_t at = text.find("\xE2\x80");
        if (at == std::string::npos || at == 0)
            return;
        // A third byte of 0x99 gives ', 0x9C or 0x9D give ", and anything else, or the text ending
        // after two bytes, gives a space; up to three bytes become that one byte.
        const unsigned char kind = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
        const char c = kind == 0x99 ? '\'' : (kind == 0x9C || kind == 0x9D) ? '"' : ' ';
        text = text.substr(0, at) + c + (at + 3 < text.size() ? text.substr(at + 3) : "");
    }
}

inline void Squeeze(std::string& text) {
    // The pairs run in this order, each until it is no longer found, so four spaces are folded
    // before two.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {" \n", "\n"}, {" <p>", "<p>"}, {"    ", " "}, {"  ", " "}, {"\n\n\n", "\n\n"}})
        while (text.find(from) != std::string::npos)
            Replace(text, from, to);
}

// The element steps run before the tables, so the framings and addresses they insert also pass
// through the quotation, squeeze and entity steps.
inline void HtmlToStoryText(std::string& text, const AudioLinks& audio) {
    Span(text);
    ListItem(text);
    Paragraph(text);
    Iframe(text);
    Anchor(text, audio);
    Div(text);
    Image(text);
    // The tables are plain replacements row after row already.
    NumericReferenceStep(text);
    QuotationMarks(text);
    FlattenLines(text);
    TagTableStep(text);
    Squeeze(text);
    DecodeHtmlEntities(text);
}

} // namespace reference
