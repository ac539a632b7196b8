/*
 * Reads a Network Indiana story's labelled lines. Labels are searched from "NETWORK INDIANA", or
 * from the start when that mark is missing. A label that is not found leaves its field unchanged.
 */
#include "parsers/NetIndianaService.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

} // namespace

int CNetIndianaService::ParseStory() {
    const std::string_view text = StoryView(*this);
    const std::size_t mark = text.find("NETWORK INDIANA");
    const std::size_t from = mark == npos ? 0 : mark;
    m_nStoryStart = static_cast<int>(from);

    if (const std::size_t at = text.find(kHeadline, from); at != npos)
        SetSlug(m_Header, LabelValue(text, at, kHeadline, kSlugChars));
    if (const std::size_t at = text.find(kCategory, from); at != npos)
        m_Header.cCategory = CategoryFromName(LabelValue(text, at, kCategory, kLabelNameChars));
    if (const std::size_t at = text.find(kPriority, from); at != npos)
        m_Header.cPriority = PriorityFromName(LabelValue(text, at, kPriority, kLabelNameChars));
    return 1;
}
