#pragma once
// Small hand-made operations on feed and page markup: byte for byte, case counts, no parser, so
// that half-formed markup and prefix matches behave the way the feed readers rely on.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// An element as FindXmlElement finds it: byte offsets into the searched text.
struct XmlElement {
    std::size_t start = 0;       // its '<'
    std::size_t end = 0;         // just after its end tag, or after the '>' of an empty element
    std::size_t valueStart = 0;  // the content
    std::size_t valueEnd = 0;
    std::size_t attributesStart = 0;  // the attribute text (empty range when none)
    std::size_t attributesEnd = 0;
    bool empty = false;  // the start tag ends in "/>"

    std::string_view Value(std::string_view text) const { return text.substr(valueStart, valueEnd - valueStart); }
    std::string_view Attributes(std::string_view text) const {
        return text.substr(attributesStart, attributesEnd - attributesStart);
    }
};

// The first "<" + tag at or after `start` (a prefix match: "link" also finds "<linkage") with its
// end tag, nested start tags of the same prefix counted. None when that first start tag has no '>'
// or no end tag, or when `start` lies outside the text.
std::optional<XmlElement> FindXmlElement(std::string_view text, std::string_view tag, std::ptrdiff_t start = 0);
// The content of the first such element from the beginning; none without one.
std::optional<std::string> FindXmlElementValue(std::string_view text, std::string_view tag);

// Takes out the first "<![CDATA[" and then cuts the text at the first "]]>"; a text without the
// opening marker stays as it is.
void StripCData(std::string& text);

// Every start tag "<" + oldName... (prefix match, attributes dropped) becomes "<" + newName + ">",
// and every "</" + oldName + ">" the matching end tag. A start tag without its '>' ends the
// renaming of start tags; it and what follows it stay.
void RenameXmlTag(std::string& text, std::string_view oldName, std::string_view newName);
