/*
 * Reads the CBS wire header. The story must have a SYN byte, then an SOH, then an LF; the line
 * after that LF holds a priority letter, a blank, a category letter, a blank and the slug.
 * SetLettersAndSlug takes the two letter positions as arguments so the second CBS wire can reuse
 * it with its own offsets. KeepUnknown sets the fallback header. Every path returns 1.
 */
#include "parsers/CBSService.h"

#include <algorithm>

#include "capture/WireTypes.h"
#include "parsers/StoryText.h"
#include "platform/FileSystem.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

} // namespace

CCBSService::CCBSService(IServiceContext& context) : CComWireService(context, kWireCBS) {}

int CCBSService::ParseStory() {
    const std::string_view text = StoryView(*this);
    const std::size_t syn = text.find('\x16');
    if (syn == npos)
        return KeepUnknown();
    // KeepUnknown resets this to 0 when the letter line is not found.
    m_nStoryStart = static_cast<int>(syn);
    const std::size_t soh = text.find('\x01', syn);
    const std::size_t lf = soh == npos ? npos : text.find('\n', soh);
    if (lf == npos || !SetLettersAndSlug(text, lf + 1, lf + 3))
        return KeepUnknown();
    return 1;
}

bool CCBSService::SetLettersAndSlug(std::string_view text, std::size_t priorityPos, std::size_t categoryPos) {
    const char priority = platform::AsciiLower(CharAt(text, priorityPos));
    const char category = platform::AsciiLower(CharAt(text, categoryPos));
    // Both letters are lowered first; an unknown priority, or a category that is not a-z, becomes
    // 'z'.
    m_Header.cPriority = IsPriorityLetter(priority) ? priority : 'z';
    m_Header.cCategory = category >= 'a' && category <= 'z' ? category : 'z';
    const std::size_t blank = text.find(' ', categoryPos);
    if (blank == npos)
        return false;
    const std::string_view tail = FieldAt(text, blank + 1, kSlugChars);
    // The slug ends at its first blank; the min turns npos into the whole field.
    SetSlug(m_Header, tail.substr(0, std::min(tail.find(' '), tail.size())));
    return true;
}

int CCBSService::KeepUnknown() {
    m_nStoryStart = 0;
    SetSlug(m_Header, "CBS UNKNOWN");
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
    return 1;
}
