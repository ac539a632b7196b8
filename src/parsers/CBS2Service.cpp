#include "parsers/CBS2Service.h"

#include "parsers/StoryText.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;
// The short line's CR lies at most 16 + 3 bytes past the first LF (SOH and LF always lie between).
constexpr std::size_t kMaxShortLine = 16;

} // namespace

int CCBS2Service::ParseStory() {
    const std::string_view text = StoryView(*this);
    const std::size_t firstLf = text.find('\n');
    if (firstLf == npos)
        return KeepUnknown();
    m_nStoryStart = static_cast<int>(firstLf);
    const std::size_t soh = text.find('\x01', firstLf);
    const std::size_t lf = soh == npos ? npos : text.find('\n', soh);
    const std::size_t cr = lf == npos ? npos : text.find("\r\n", lf);
    if (cr == npos || cr - firstLf - 3 > kMaxShortLine)
        return KeepUnknown();
    if (!SetLettersAndSlug(text, cr + 2, cr + 4))
        return KeepUnknown();
    return 1;
}
