/*
 * Searches and edits markup as plain bytes. FindXmlElement finds a start tag by prefix, then its
 * '>', then the matching end tag by counting depth, and returns offsets that the XmlElement
 * accessors turn into views of the same text. FindXmlElementValue copies one such content out.
 * StripCData and RenameXmlTag edit a string in place; RenameXmlTag builds its result in a second
 * buffer and swaps it in only when something matched.
 */
#include "webfeeds/Markup.h"

namespace {

// The size check comes first, so compare never reads past the end; the callers here pass an `at`
// that find returned in the same text.
bool BytesAt(std::string_view text, std::size_t at, std::string_view bytes) {
    return text.size() - at >= bytes.size() && text.compare(at, bytes.size(), bytes) == 0;
}

} // namespace

std::optional<XmlElement> FindXmlElement(std::string_view text, std::string_view tag, std::ptrdiff_t start) {
    if (start < 0 || static_cast<std::size_t>(start) > text.size())
        return std::nullopt;
    const std::string opening = "<" + std::string(tag);
    const std::string closing = "</" + std::string(tag) + ">";

    XmlElement element;
    element.start = text.find(opening, static_cast<std::size_t>(start));
    if (element.start == std::string_view::npos)
        return std::nullopt;
    const std::size_t nameEnd = element.start + opening.size();
    const std::size_t tagEnd = text.find('>', nameEnd);
    if (tagEnd == std::string_view::npos)
        return std::nullopt;

    element.valueStart = tagEnd + 1;
    if (text[tagEnd - 1] == '/') {
        element.empty = true;
        element.valueEnd = element.end = element.valueStart;
    } else {
        // Each further "<" + tag inside raises the depth and each end tag lowers it, so in
        // "<a><a>x</a></a>" the first end tag closes the inner element and the outer one ends at
        // the second.
        int depth = 0;
        for (std::size_t at = text.find('<', element.valueStart);; at = text.find('<', at + 1)) {
            if (at == std::string_view::npos)
                return std::nullopt;
            if (BytesAt(text, at, opening)) {
                ++depth;
            } else if (BytesAt(text, at, closing)) {
                if (depth == 0) {
                    element.valueEnd = at;
                    element.end = at + closing.size();
                    break;
                }
                --depth;
            }
        }
    }
    // The attribute text starts one byte past the name, normally behind a blank.
    if (tagEnd > nameEnd) {
        // For '<link href="x">' the name ends at the blank and the attributes are 'href="x"'; for
        // '<br/>' with tag "br" the range is empty.
        element.attributesStart = nameEnd + 1;
        element.attributesEnd = tagEnd;
    }
    return element;
}

std::optional<std::string> FindXmlElementValue(std::string_view text, std::string_view tag) {
    const std::optional<XmlElement> element = FindXmlElement(text, tag);
    if (!element)
        return std::nullopt;
    return std::string(element->Value(text));
}

void StripCData(std::string& text) {
    const std::size_t opening = text.find("<![CDATA[");
    if (opening == std::string::npos)
        return;
    // The 9 marker bytes go first, so the search for "]]>" runs on the shortened text from its
    // beginning; without a "]]>" the rest stays whole.
    text.erase(opening, 9);
    const std::size_t closing = text.find("]]>");
    if (closing != std::string::npos)
        text.resize(closing);
}

void RenameXmlTag(std::string& text, std::string_view oldName, std::string_view newName) {
    const std::string opening = "<" + std::string(oldName);
    const std::string renamedOpening = "<" + std::string(newName) + ">";
    // Nothing before a renamed tag can start another match (the tag begins with '<'), so the
    // search goes on behind it: one pass, and no endless loop when the new name begins with the old.
    std::string renamed;
    std::size_t copied = 0;
    // Each pass copies the bytes between the last rewritten tag and this one, then the new tag,
    // and `copied` moves past the old tag's '>'. End tags never match here, because their '<' is
    // followed by '/'.
    for (std::size_t at = text.find(opening); at != std::string::npos; at = text.find(opening, copied)) {
        const std::size_t tagEnd = text.find('>', at + opening.size());
        if (tagEnd == std::string::npos)
            break;
        renamed.append(text, copied, at - copied);
        renamed += renamedOpening;
        copied = tagEnd + 1;
    }
    if (copied > 0) {
        renamed.append(text, copied);
        text = std::move(renamed);
    }

    const std::string closing = "</" + std::string(oldName) + ">";
    const std::string renamedClosing = "</" + std::string(newName) + ">";
    renamed.clear();
    copied = 0;
    // Example: "<a x>1</a>" renamed to b is "<b>1</a>" after the first loop and "<b>1</b>" after
    // this one.
    for (std::size_t at = text.find(closing); at != std::string::npos; at = text.find(closing, copied)) {
        renamed.append(text, copied, at - copied);
        renamed += renamedClosing;
        copied = at + closing.size();
    }
    if (copied > 0) {
        renamed.append(text, copied);
        text = std::move(renamed);
    }
}
