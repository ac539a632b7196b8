/*
 * Gives every NPR story a running number as its slug, then replaces it with the subject of the
 * first "RE:" line among the first 50 lines. Both priority and category are set to '4'.
 */
#include "parsers/NPRService.h"

#include <string>
#include <string_view>

#include "parsers/StoryText.h"
#include "platform/FileSystem.h"

// Shared by every NPR service, and advanced by one for each story parsed.
unsigned g_nNprFeedNumber = 1;

namespace {

constexpr std::size_t kMaxLines = 50;
constexpr std::size_t kMaxLineChars = 79;

// The subject of a line whose first R begins "RE:" in any case; empty otherwise.
std::string_view Subject(std::string_view line) {
    // Only the first R or r of a line is checked. "RE: Budget" gives "Budget", but "FROM: x RE: y"
    // gives empty, since the R in FROM fails.
    const std::size_t r = line.find_first_of("Rr");
    if (r == std::string_view::npos || platform::AsciiLower(CharAt(line, r + 1)) != 'e' || CharAt(line, r + 2) != ':')
        return {};
    return line.substr(SkipChars(line, r + 3, " \t"));
}

} // namespace

int CNPRService::ParseStory() {
    // The number is used up even when a subject later replaces this slug.
    SetSlug(m_Header, "NPR feed # " + std::to_string(g_nNprFeedNumber++));
    for (const TextLine& line : SplitLines(StoryView(*this), kMaxLines)) {
        const std::string_view subject = Subject(line.text.substr(0, kMaxLineChars));
        if (!subject.empty()) {
            SetSlug(m_Header, subject);
            break;
        }
    }
    m_Header.cPriority = '4';
    m_Header.cCategory = '4';
    return 1;
}
