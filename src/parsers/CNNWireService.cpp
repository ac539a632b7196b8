/*
 * Parses the CNN wire headers. The plain wire always gets slug "CNN-FEED" and '3' for both
 * letters. On the VBI wire, the line after "$START" gives the program, the slug and the priority;
 * the program is mapped to a category through g_CnnPrograms. A SLUG label on header lines three to
 * five then adds the word below it to the slug. Story and body start at the header's third line.
 */
#include "parsers/CNNWireService.h"

#include <algorithm>
#include <string>

#include "capture/WireTypes.h"
#include "parsers/StoryText.h"

const tagNamedLetter g_CnnPrograms[14] = {
    {'A', "newsource"},       {'B', "ter"},           {'C', "radio"},           {'D', "cnni-script"},
    {'E', "feature"},         {'F', "timecheck"},     {'G', "futurewatch"},     {'H', "globalview"},
    {'I', "inside-business"}, {'J', "showbiz-daily"}, {'K', "showbiz-weekend"}, {'L', "style"},
    {'M', "travel"},          {'z', "Misc"},
};

namespace {

constexpr std::size_t kMaxLineChars = 79;
constexpr std::size_t kHeaderLines = 7;  // the "$START" line and six after it
constexpr std::size_t kFirstLabelLine = 3;
constexpr std::size_t kLastLabelLine = 5;

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    // Blanks and tabs both separate words, and runs of them give no empty words.
    for (std::size_t pos = SkipChars(line, 0, " \t"); pos < line.size(); pos = SkipChars(line, pos, " \t")) {
        const std::size_t end = std::min(line.find_first_of(" \t", pos), line.size());
        words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// The column of the first of the three spellings the line holds.
std::size_t SlugLabelColumn(std::string_view line) {
    // The spellings are tried in this order, so "SLUG" anywhere in the line wins over an earlier
    // "slug".
    for (const char* label : {"SLUG", "Slug", "slug"}) {
        const std::size_t column = line.find(label);
        if (column != std::string_view::npos)
            return column;
    }
    return std::string_view::npos;
}

// The word under the label's column on the line below it.
std::string_view LabelledValue(std::string_view line, std::size_t column) {
    // The value starts after the last blank, '=' or '*' to the left of the label's column. This
    // lets the label sit inside its word: with "x =ABCD" below a label at column 4, the value
    // starts at 3.
    const std::size_t delimiter = line.substr(0, column).find_last_of(" =*");
    const std::size_t start = delimiter == std::string_view::npos ? 0 : delimiter + 1;
    std::string_view value = CutAtLineEnd(FieldAt(line, start, kSlugChars));
    // A label close to the word's start marks a short value: the text after two blanks is not it.
    if (column - start < kSlugChars) {
        const std::size_t gap = line.find("  ", column);
        if (gap != std::string_view::npos && gap >= start)
            value = value.substr(0, gap - start);
    }
    return value;
}

} // namespace

CCNNWireService::CCNNWireService(IServiceContext& context) : CCNNWireService(context, kWireCNN) {}

// Any type other than kWireCNNVbi is treated as kWireCNN, both for the base and for m_nCnnType.
CCNNWireService::CCNNWireService(IServiceContext& context, int cnnType)
    : CComWireService(context, cnnType == kWireCNNVbi ? kWireCNNVbi : kWireCNN),
      m_nCnnType(cnnType == kWireCNNVbi ? kWireCNNVbi : kWireCNN) {}

char CCNNWireService::CategoryFromName(std::string_view program) { return LetterFromName(g_CnnPrograms, program); }

int CCNNWireService::ParseStory() {
    SetSlug(m_Header, "CNN-FEED");
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
    m_nStoryStart = 0;
    m_nBodyStart = 0;
    if (m_nCnnType != kWireCNNVbi) {
        m_Header.cPriority = '3';
        m_Header.cCategory = '3';
        return 1;
    }
    return ParseHeaderLines(StoryView(*this));
}

int CCNNWireService::ParseHeaderLines(std::string_view text) {
    const std::size_t start = text.find("$START");
    // Without "$START" the defaults stand and the story still returns 1.
    if (start == std::string_view::npos)
        return 1;
    m_nStoryStart = static_cast<int>(start);
    const std::vector<TextLine> lines = SplitLines(text.substr(start), kHeaderLines);
    // Without the line after "$START" there is no header to read, and 0 is returned.
    if (lines.size() < 2)
        return 0;
    if (lines.size() > 2) {
        // Line positions are relative to the "$START" substring, so start is added back.
        m_nStoryStart = static_cast<int>(start + lines[2].pos);
        m_nBodyStart = m_nStoryStart;
    }

    const std::vector<std::string_view> words = Words(lines[1].text.substr(0, kMaxLineChars));
    if (!words.empty())
        m_Header.cCategory = CategoryFromName(words[0]);
    if (words.size() > 1)
        SetSlug(m_Header, words[1]);
    if (words.size() > 2)
        m_Header.cPriority = IsPriorityLetter(words[2][0]) ? words[2][0] : 'z';

    for (std::size_t i = kFirstLabelLine; i <= kLastLabelLine && i < lines.size(); ++i) {
        const std::size_t column = SlugLabelColumn(CutAtLineEnd(lines[i].text.substr(0, kMaxLineChars)));
        if (column == std::string_view::npos)
            continue;
        if (i + 1 < lines.size()) {
            std::string joined = SlugOf(m_Header);
            joined += ' ';
            // The value is appended after a blank to the slug taken from the header line.
            joined += LabelledValue(lines[i + 1].text, column);
            SetSlug(m_Header, joined);
        }
        break;
    }
    return 1;
}
