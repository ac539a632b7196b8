/*
 * Bounds-checked views over the story buffer, which the wire parsers use to pick out fields, cut
 * lines and look up letters.
 */
#include "parsers/StoryText.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "capture/WireService.h"
#include "platform/FileSystem.h"

std::string_view StoryView(const CWireService& service) {
    // Clamps the recorded length to the buffer's size, so a negative or oversized count still
    // gives a view inside the buffer.
    const int length = std::clamp(service.m_nStoryLength, 0, CWireService::kMaxStoryLength);
    return {service.m_szStory.get(), static_cast<std::size_t>(length)};
}

std::string_view FieldAt(std::string_view text, std::size_t pos, std::size_t length) {
    // The position is clamped as well as the length, so a field that starts past the end is empty
    // rather than throwing.
    return text.substr(std::min(pos, text.size()), length);
}

std::string_view CutAtLineEndAfterText(std::string_view text) {
    const std::size_t first = SkipChars(text, 0, "\r\n");
    // With "\r\nAB\rC", first is 2 and the cut falls at 4, which gives "\r\nAB".
    return text.substr(0, std::min(text.find_first_of("\r\n", first), text.size()));
}

std::string_view CutAtLineEnd(std::string_view text) {
    return text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
}

std::string_view LineField(std::string_view text, std::size_t pos, std::size_t length) {
    return CutAtLineEndAfterText(FieldAt(text, pos, length));
}

std::size_t SkipChars(std::string_view text, std::size_t pos, std::string_view chars) {
    return std::min(text.find_first_not_of(chars, pos), text.size());
}

// With "\r\nA\r\n\rB" the lines are {2,"A"} and {6,"B"}. Blank lines use up no part of maxLines.
std::vector<TextLine> SplitLines(std::string_view text, std::size_t maxLines) {
    std::vector<TextLine> lines;
    std::size_t pos = 0;
    while (lines.size() < maxLines) {
        pos = SkipChars(text, pos, "\r\n");
        if (pos >= text.size())
            break;
        const std::size_t end = std::min(text.find_first_of("\r\n", pos), text.size());
        lines.push_back({pos, text.substr(pos, end - pos)});
        pos = end;
    }
    return lines;
}

void SetSlug(tagStoryHeader& header, std::string_view value) { SetSlug(header.szSlug, value); }

char LetterFromName(const tagNamedLetter* table, std::size_t rows, std::string_view name) {
    // Copied to a std::string once, because EqualsNoCase takes strings.
    const std::string wanted(name);
    for (std::size_t i = 0; i < rows; ++i)
        if (platform::EqualsNoCase(wanted, table[i].name))
            return table[i].letter;
    return 'z';
}
