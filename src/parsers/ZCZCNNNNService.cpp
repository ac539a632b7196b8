/*
 * Finds the first "ZCZC" in the story and uses the identifier after it, up to the next line end,
 * as the slug. A story without one starts at 0 and gets the slug "Unknown". Every story gets
 * priority and category '1'.
 */
#include "parsers/ZCZCNNNNService.h"

#include "parsers/Slug.h"

#include <algorithm>

namespace {

// "ZCZC" and one separator come before the identifier.
constexpr std::size_t kIdentifierOffset = 5;

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

} // namespace

CZCZCNNNNService::CZCZCNNNNService(IServiceContext& context, std::uint16_t wireType)
    : CComWireService(context, wireType) {}

std::string_view CZCZCNNNNService::StoryText() const {
    // A length outside 0..kMaxStoryLength is clamped, so a negative length gives an empty view.
    return std::string_view(m_szStory.get(), static_cast<std::size_t>(std::clamp(m_nStoryLength, 0, kMaxStoryLength)));
}

int CZCZCNNNNService::ParseStory() {
    m_nBodyStart = 0;
    const std::string_view text = StoryText();
    const std::size_t zczc = text.find("ZCZC");
    if (zczc == std::string_view::npos) {
        m_nStoryStart = 0;
        SetSlug(m_Header.szSlug, "Unknown");
    } else {
        m_nStoryStart = static_cast<int>(zczc);
        // The start is capped at the text's size, so a "ZCZC" in the last few bytes gives an empty
        // slug instead of throwing; at most kSlugChars bytes are taken.
        std::string_view slug = text.substr(std::min(zczc + kIdentifierOffset, text.size()), kSlugChars);
        // Line ends before the identifier stay; the first one after it ends the slug.
        const auto first = std::find_if_not(slug.begin(), slug.end(), IsLineEnd);
        slug = slug.substr(0, static_cast<std::size_t>(std::find_if(first, slug.end(), IsLineEnd) - slug.begin()));
        SetSlug(m_Header.szSlug, slug);
    }
    m_Header.cPriority = '1';
    m_Header.cCategory = '1';
    return 1;
}
