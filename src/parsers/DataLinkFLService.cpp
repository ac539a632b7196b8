/*
 * Parses DataLink FL ZCZC headers. Each label is searched for only after the one found before it,
 * so a label that comes out of order is not found. The PRIORITY line also moves the story start to
 * the line after it. A story without "ZCZC" gets '1' for both letters. Every path returns 1.
 */
#include "parsers/DataLinkFLService.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

} // namespace

int CDataLinkFLService::ParseStory() {
    m_nBodyStart = 0;
    const std::string_view text = StoryView(*this);
    const std::size_t zczc = text.find("ZCZC");
    if (zczc == npos) {
        m_Header.cPriority = '1';
        m_Header.cCategory = '1';
        return 1;
    }
    m_nStoryStart = static_cast<int>(zczc);

    // Each label is looked for after the last one found.
    std::size_t from = zczc;
    if (const std::size_t at = text.find(kHeadline, from); at != npos) {
        from = at;
        SetSlug(m_Header, LabelValue(text, at, kHeadline, kSlugChars));
    }
    if (const std::size_t at = text.find(kCategory, from); at != npos) {
        from = at;
        m_Header.cCategory = CategoryFromName(LabelValue(text, at, kCategory, kLabelNameChars));
    }
    if (const std::size_t at = text.find(kPriority, from); at != npos) {
        m_Header.cPriority = PriorityFromName(LabelValue(text, at, kPriority, kLabelNameChars));
        // The story proper begins on the line after the priority.
        std::size_t lineEnd = text.find('\r', at);
        if (lineEnd == npos)
            lineEnd = text.find('\n', at);
        if (lineEnd != npos)
            m_nStoryStart = static_cast<int>(SkipChars(text, lineEnd, "\r\n"));
    }
    return 1;
}
