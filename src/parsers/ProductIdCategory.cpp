/*
 * Maps wire product ids to category letters through a fixed range table, and reads the id out of a
 * "PRODUCT ID:" line.
 */
#include "parsers/ProductIdCategory.h"

#include <algorithm>
#include <cstdint>

namespace {

struct IdRange {
    unsigned first;
    unsigned last;
    char category;
};

// 100-199 is D and 200-299 is B: the letters do not follow the ids there.
constexpr IdRange kRanges[] = {
    {1, 99, 'A'},       {200, 299, 'B'},    {300, 599, 'C'},    {100, 199, 'D'},    {600, 674, 'E'},
    {675, 874, 'F'},    {875, 1094, 'G'},   {1095, 1244, 'H'},  {1245, 1443, 'I'},  {1444, 1543, 'J'},
    {1544, 1718, 'K'},  {1719, 1843, 'L'},  {1844, 2003, 'M'},  {2004, 2143, 'N'},  {2144, 2268, 'O'},
    {2269, 2393, 'P'},  {2394, 2518, 'Q'},  {2519, 2643, 'R'},  {2644, 2793, 'S'},  {2794, 3093, 'T'},
    {3094, 3293, 'U'},  {3294, 3493, 'V'},  {3494, 3643, 'W'},  {3644, 3799, 'X'},
};

// Blank, tab, LF, VT, FF and CR: the same set as isspace in the C locale.
bool IsScanSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t SkipScanSpace(std::string_view text, std::size_t pos) {
    while (pos < text.size() && IsScanSpace(text[pos]))
        ++pos;
    return pos;
}

} // namespace

char CategoryFromProductId(unsigned id) {
    for (const IdRange& range : kRanges)
        if (id >= range.first && id <= range.last)
            return range.category;
    return 'z';
}

unsigned ScanProductId(std::string_view text) {
    if (!text.starts_with("PRODUCT"))
        return 0;
    // The blanks are optional, so "PRODUCTID:12" reads as 12.
    std::size_t pos = SkipScanSpace(text, 7);
    if (text.substr(pos, 3) != "ID:")
        return 0;
    pos = SkipScanSpace(text, pos + 3);
    std::uint64_t id = 0;
    // Digits stop at the first non-digit. The value saturates at UINT32_MAX rather than wrapping,
    // so a very long run of digits gives an id that falls in no range, which is 'z'. With no
    // digits at all the result is 0.
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        id = std::min<std::uint64_t>(id * 10 + static_cast<unsigned>(text[pos] - '0'), UINT32_MAX);
    return static_cast<unsigned>(id);
}
