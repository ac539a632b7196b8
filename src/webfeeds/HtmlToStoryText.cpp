/*
 * Turns HTML into plain story text through a fixed series of in-place steps on one std::string.
 * Element steps hand each element to a helper with an ElementEdit naming what to keep and what
 * text goes in its place; table steps replace fixed strings row by row; the squeeze and quotation
 * steps work byte by byte. Layout is first expressed as "<p>", "</p>" and "<br />", source line
 * feeds are flattened, and only then does the tag table turn paragraph ends and breaks into the
 * line ends that remain. Named references are decoded last, so a decoded "<" or "&" is never taken
 * for markup by an earlier step.
 */
#include "webfeeds/HtmlToStoryText.h"

#include "platform/FileSystem.h"
#include "webfeeds/ElementEdits.h"
#include "webfeeds/HtmlEntities.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// Unlike ReplaceEachElement, the paragraph steps pass over a paragraph without attributes, three
// bytes past its start, and search on from the front of a replacement without stepping back: a
// replacement begins with "<p>".
template <typename Replace>
void ReplaceAttributedParagraphs(std::string& text, Replace replace) {
    // rest holds the text while the loop runs; it goes back into text once no paragraph element is
    // found.
    ElementText rest(std::move(text), "p");
    while (const std::optional<ElementText::Element> element = rest.FindFirst()) {
        const std::string_view attributes = element->Attributes();
        // An attribute text of only "/" counts as none, so a self-closed p is passed over too.
        if (attributes.empty() || attributes == "/") {
            rest.Skip(3);
            continue;
        }
        rest.Replace(*element, replace(*element));
    }
    text = std::move(rest).Take();
}

// The address in href="...", when the attribute text has one.
std::optional<std::string_view> HrefAddress(std::string_view attributes) {
    // Only a double-quoted href counts, the first one found: for `href="a.mp3"` start lies 6 bytes
    // past the match and the address is a.mp3; a missing closing quote gives none.
    const std::size_t href = attributes.find("href=\"");
    if (href == std::string_view::npos)
        return std::nullopt;
    const std::size_t start = href + 6;
    const std::size_t end = attributes.find('"', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return attributes.substr(start, end - start);
}

bool IsAudioOrVideoFile(std::string_view fileName) {
    // The extension runs from the last dot and is compared without regard to case: "talk.MP3"
    // matches, while "talk.mp3.txt" and a name without a dot do not.
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string extension(fileName.substr(dot));
    return platform::EqualsNoCase(extension, ".mp3") || platform::EqualsNoCase(extension, ".wav") ||
           platform::EqualsNoCase(extension, ".avi");
}

struct Row {
    std::string_view from;
    std::string_view to;
};

// Rows run in table order, each over the whole text before the next, so a later row sees what
// earlier rows produced.
void ApplyTable(std::string& text, const Row* rows, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        ReplaceAll(text, rows[i].from, rows[i].to);
}

// Numeric references become the character itself or a named reference, which the closing
// DecodeHtmlEntities turns into a byte when its table has that name; any other name stays as
// written.
constexpr Row kNumericReferences[] = {
    {"&#34;", "\""},          {"&#38;", "&"},           {"&#60;", "<"},         {"&#62;", ">"},
    {"&#8216;", "&lsquo;"},   {"&#8217;", "&rsquo;"},   {"&#8220;", "&ldquo;"}, {"&#8221;", "&rdquo;"},
    {"&#8218;", "&sbquo;"},   {"&#8222;", "&bdquo;"},   {"&#8242;", "'"},       {"&#8243;", "\""},
    {"&#160;", " "},          {"&#8208;", "-"},         {"&#8211;", "&ndash;"}, {"&#8212;", "&mdash;"},
    {"&#8194;", "&ensp;"},    {"&#8195;", "&emsp;"},    {"&#8201;", "&thinsp;"}, {"&#166;", "&brvbar;"},
    {"&#8226;", "&bull;"},    {"&#8227;", "&bull;"},    {"&#8230;", "&hellip;"}, {"&#710;", "&circ;"},
    {"&#168;", "&uml;"},      {"&#732;", "~"},          {"&#8249;", "&lsaquo;"}, {"&#8250;", "&rsaquo;"},
    {"&#171;", "&laquo;"},    {"&#187;", "&raquo;"},    {"&#8254;", "&oline;"}, {"&#191;", "&iquest;"},
    {"&#161;", "&iexcl;"},    {"&#8253;", "&THORN;"},
};

// "<p>" vanishes and "</p>" becomes a line end, so each "<p></p>" yields one line end.
constexpr Row kTagTable[] = {
    {"<p>", ""},     {"</p>", "\n"},   {"<br />", "\n"}, {"<i>", ""},        {"</i>", ""},
    {"<ul>", ""},    {"</ul>", ""},    {"<em>", ""},     {"</em>", ""},      {"<strong>", ""},
    {"</strong>", ""}, {"<div>", ""},  {"</div>", ""},   {"&nbsp;", " "},
};

constexpr Row kShortTagTable[] = {
    {"<p>", ""},      {"</p>", "\n"},     {"<br />", "\n"}, {"<em>", ""},   {"</em>", ""},
    {"<strong>", ""}, {"</strong>", ""},  {"<div>", ""},    {"</div>", ""}, {"&nbsp;", " "},
};

// Blanks standing right before `before` go, however many there are.
void DropBlanksBefore(std::string& text, std::string_view before) {
    std::string squeezed;
    squeezed.reserve(text.size());
    // Blanks are held back and written only when the bytes after them do not begin with before;
    // blanks at the very end stay. With "\n", "a   \nb" becomes "a\nb".
    std::size_t blanks = 0;  // blanks read and not yet written
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            ++blanks;
            continue;
        }
        if (blanks > 0 && text.compare(i, before.size(), before) != 0)
            squeezed.append(blanks, ' ');
        blanks = 0;
        squeezed += text[i];
    }
    squeezed.append(blanks, ' ');
    text = std::move(squeezed);
}

// A run of `c` longer than `keep` is cut to `keep`.
void ShortenRuns(std::string& text, char c, std::size_t keep) {
    // Compacts in place, write never passing the read position; a run restarts after any other
    // byte. With keep 1, "a   b" becomes "a b".
    std::size_t write = 0;
    std::size_t run = 0;
    for (const char byte : text) {
        run = byte == c ? run + 1 : 0;
        if (run <= keep)
            text[write++] = byte;
    }
    text.resize(write);
}

} // namespace

// Through HtmlToStoryText, flattening turns each "\n" here into a blank, the tag table turns each
// "<p></p>" into "\n", and the squeeze drops the blanks before them, so "[x]" ends up with two
// line ends on each side.
std::string BracketFraming(std::string_view x) {
    std::string framed = "\n<p></p>\n<p></p>[";
    framed += x;
    framed += "]\n<p></p>\n<p></p>";
    return framed;
}

void SpanStep(std::string& text) {
    ReplaceEachElement(text, "span", [](const ElementText::Element& span) {
        ElementEdit edit;
        const std::string content = span.Content();
        const std::size_t src = content.find("src=\"");
        // A match in the first two bytes of the content counts as none; the 5 is the length of
        // src=" and skips it.
        if (src == std::string::npos || src < 2)
            return edit;
        const std::size_t end = content.find('"', src + 5);
        // With no closing quote, no replacement text is set either.
        if (end != std::string::npos)
            edit.with = BracketFraming(std::string_view(content).substr(src + 5, end - src - 5));
        return edit;
    });
}

void ListItemStep(std::string& text) { RemoveEachElement(text, "li"); }

void ParagraphStep(std::string& text) {
    ReplaceAttributedParagraphs(text, [](const ElementText::Element&) {
        return ElementEdit{ElementEdit::Keep::ContentAndEndTag, "<p>"};
    });
}

void ShortParagraphStep(std::string& text) {
    ReplaceAttributedParagraphs(text, [](const ElementText::Element&) {
        return ElementEdit{ElementEdit::Keep::Nothing, "<p>"};
    });
}

void IframeStep(std::string& text) {
    ReplaceEachElement(text, "iframe", [](const ElementText::Element& iframe) {
        ElementEdit edit;
        if (const std::optional<std::string_view> address = HrefAddress(iframe.Attributes()))
            edit = {ElementEdit::Keep::Content, BracketFraming(*address)};
        return edit;
    });
}

void AnchorStep(std::string& text, const AudioLinks& audio) {
    ReplaceEachElement(text, "a", [&audio](const ElementText::Element& anchor) {
        ElementEdit edit;
        const std::optional<std::string_view> address = HrefAddress(anchor.Attributes());
        if (!address)
            return edit;
        const std::size_t slash = address->rfind('/');
        // The file name is what follows the last '/': for "a/b/talk.MP3" it is talk.MP3, fetched
        // from the full address and shown as audioPath followed by talk.MP3.
        const std::string_view fileName = slash == std::string_view::npos ? *address : address->substr(slash + 1);
        if (IsAudioOrVideoFile(fileName)) {
            // Without a download function, the story still points at the local path.
            if (audio.startDownload)
                audio.startDownload(std::string(*address));
            edit.with = BracketFraming(audio.audioPath + std::string(fileName));
        } else {
            // Other links keep their content after the framed address; an audio link keeps no
            // content.
            edit = {ElementEdit::Keep::Content, BracketFraming(*address)};
        }
        return edit;
    });
}

void DivStep(std::string& text) {
    ReplaceEachElement(text, "div", [](const ElementText::Element&) {
        return ElementEdit{ElementEdit::Keep::Content, ""};
    });
}

void ImageStep(std::string& text) {
    ReplaceEachElement(text, "img", [](const ElementText::Element&) {
        return ElementEdit{ElementEdit::Keep::Content, ""};
    });
}

void NumericReferenceStep(std::string& text) {
    ApplyTable(text, kNumericReferences, std::size(kNumericReferences));
}

void QuotationMarkStep(std::string& text) {
    static constexpr std::string_view kLead = "\xE2\x80";
    std::size_t at = text.find(kLead);
    if (at == std::string::npos || at == 0)
        return;
    // A replaced sequence leaves a blank or a quotation mark, which starts no new sequence, so one
    // pass from left to right gives what searching again from the start would.
    std::size_t write = 0;
    std::size_t read = 0;
    for (; at != std::string::npos; at = text.find(kLead, read)) {
        // memmove, because source and destination overlap once something has been replaced.
        std::memmove(text.data() + write, text.data() + read, at - read);
        write += at - read;
        // A lead cut off at the end reads as kind 0 and becomes a blank; "a", E2 80 99, "s"
        // becomes "a's".
        const unsigned char kind = at + 2 < text.size() ? static_cast<unsigned char>(text[at + 2]) : 0;
        text[write++] = kind == 0x99 ? '\'' : (kind == 0x9C || kind == 0x9D) ? '"' : ' ';
        // read never passes the end, so the closing memmove copies nothing beyond it.
        read = std::min(at + 3, text.size());
    }
    std::memmove(text.data() + write, text.data() + read, text.size() - read);
    text.resize(write + text.size() - read);
}

void FlattenLines(std::string& text) { std::replace(text.begin(), text.end(), '\n', ' '); }

void TagTableStep(std::string& text) { ApplyTable(text, kTagTable, std::size(kTagTable)); }

void ShortTagTableStep(std::string& text) { ApplyTable(text, kShortTagTable, std::size(kShortTagTable)); }

void SqueezeStep(std::string& text) {
    // Blanks before line ends go first, so the line ends they separated form one run that can then
    // be shortened: "a \n \n \nb" becomes "a\n\n\nb" and then "a\n\nb".
    DropBlanksBefore(text, "\n");
    DropBlanksBefore(text, "<p>");
    ShortenRuns(text, ' ', 1);
    ShortenRuns(text, '\n', 2);
}

void HtmlToStoryText(std::string& text, const AudioLinks& audio) {
    SpanStep(text);
    ListItemStep(text);
    ParagraphStep(text);
    IframeStep(text);
    AnchorStep(text, audio);
    DivStep(text);
    ImageStep(text);
    // Numeric references become named ones here so that the closing decode turns them into bytes.
    NumericReferenceStep(text);
    QuotationMarkStep(text);
    // Flattened before the tag table, so only paragraph ends and "<br />" become line ends in the
    // story.
    FlattenLines(text);
    TagTableStep(text);
    SqueezeStep(text);
    // Decoding comes last, so "&lt;" turns into "<" only after every markup step has run.
    DecodeHtmlEntities(text);
}
