/*
 * Reads a SportsNet story header: the slug line after STX, plus a category byte and a priority
 * byte decoded from the header's characters 4 to 6 through g_SportsNetCodes and a letter rule.
 */
#include "parsers/SportsNetService.h"

#include <string_view>

#include "parsers/StoryText.h"

const tagSportsNetCode g_SportsNetCodes[15] = {
    {'A', "A", 0xE0},  {'A', "BFGJ", 0xE1}, {'A', "CEK", 0xE2},    {'A', "D", 0xE3},
    {'A', "H", 0xE7},  {'A', "IOXZ", 0xEB}, {'B', "A", 0xE2},      {'B', "BC", 0xEF},
    {'B', "DE", 0xF1}, {'B', "F", 0xF3},    {'B', "GHLMNO", 0xEB}, {'B', "IJ", 0xF6},
    {'B', "P", 0xFC},  {'B', "Q", 0xE0},    {'B', "R", 0xE3},
};

namespace {

// Header characters are counted from the first one after the STX as 1.
constexpr std::size_t kCategoryChar = 4;
// Character 6 gives the priority; characters 4 and 5 give the category.
constexpr std::size_t kPriorityChar = 6;

// Takes the first row with a matching first character whose list holds the second one. Past the
// text's end, CharAt gives zero, which no list holds, so the result is 'z'.
char CategoryOf(char first, char second) {
    for (const tagSportsNetCode& code : g_SportsNetCodes)
        if (code.cFirst == first && std::string_view(code.szSeconds).find(second) != std::string_view::npos)
            return static_cast<char>(code.byCategory);
    return 'z';
}

// 'A' to 'Z' give 0xE0 to 0xF9 ('C' gives 0xE2), 'a' to 'c' give 0xFA to 0xFC, and anything else
// gives 'z'.
char PriorityOf(char c) {
    if (c >= 'A' && c <= 'Z')
        return static_cast<char>(0xE0 + (c - 'A'));
    if (c >= 'a' && c <= 'c')
        return static_cast<char>(0xFA + (c - 'a'));
    return 'z';
}

} // namespace

int CSportsNetService::ParseStory() {
    const std::string_view text = StoryView(*this);
    const std::size_t stx = text.find('\x02');
    if (stx == std::string_view::npos)
        return 1;
    // The story is taken to start at the STX itself, so any bytes before it are not part of the
    // story.
    m_nStoryStart = static_cast<int>(stx);
    SetSlug(m_Header, LineField(text, stx + 1, kSlugChars));
    m_Header.cCategory = CategoryOf(CharAt(text, stx + kCategoryChar), CharAt(text, stx + kCategoryChar + 1));
    m_Header.cPriority = PriorityOf(CharAt(text, stx + kPriorityChar));
    return 1;
}
