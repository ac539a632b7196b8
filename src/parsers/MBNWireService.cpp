/*
 * Takes the slug from the text after "MBNON:". A story without that mark reuses the slug of the
 * last story that had one, and starts with "MBN Unknown".
 */
#include "parsers/MBNWireService.h"

#include <string_view>

#include "parsers/StoryText.h"

namespace {

constexpr std::string_view kSlugMark = "MBNON:";

} // namespace

int CMBNWireService::ParseStory() {
    const std::string_view text = StoryView(*this);
    const std::size_t mark = text.find(kSlugMark);
    if (mark == std::string_view::npos) {
        SetSlug(m_Header, m_strLastSlug);
        return 1;
    }
    // The story is kept from just after the mark.
    m_nStoryStart = static_cast<int>(mark + kSlugMark.size());
    SetSlug(m_Header, LineField(text, mark + kSlugMark.size(), kSlugChars));
    m_strLastSlug = SlugOf(m_Header);
    return 1;
}
