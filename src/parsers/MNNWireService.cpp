/*
 * Reads an MNN story by its layout. Each step returns 0 when its line end is missing, leaving what
 * was set so far. Priority, category and slug start as "z", "z" and "MNN Unknown".
 */
#include "parsers/MNNWireService.h"

#include <algorithm>

#include "parsers/StoryText.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The position after a CR and the LF that may follow it.
std::size_t AfterLineEnd(std::string_view text, std::size_t cr) {
    // For example, CR LF at 10 and 11 gives 12, and a lone CR at 10 gives 11.
    return cr + 1 < text.size() && text[cr + 1] == '\n' ? cr + 2 : cr + 1;
}

} // namespace

int CMNNWireService::ParseStory() {
    SetSlug(m_Header, "MNN Unknown");
    m_Header.cPriority = 'z';
    m_Header.cCategory = 'z';
    const std::string_view text = StoryView(*this);
    const std::size_t ff = text.find('\f');
    if (ff == npos)
        return 0;
    m_nStoryStart = static_cast<int>(ff + 1);
    const std::size_t cr = text.find('\r', ff + 1);
    if (cr == npos)
        return 0;

    // header is the first character of the line after the line that follows the FF. There,
    // priority is at +0, category at +2, and the slug from +4.
    const std::size_t header = AfterLineEnd(text, cr);
    if (header < text.size())
        m_Header.cPriority = text[header];
    if (header + 2 < text.size())
        m_Header.cCategory = text[header + 2];
    const std::string_view slug = FieldAt(text, SkipChars(text, header + 4, " "), kSlugChars);
    // Only the slug's first word is kept, e.g. "ELECTION RESULTS" gives "ELECTION".
    SetSlug(m_Header, slug.substr(0, std::min(slug.find(' '), slug.size())));

    const std::size_t headerEnd = text.find('\r', header);
    // The body starts after the line that follows the header line.
    const std::size_t bodyCr = headerEnd == npos ? npos : text.find('\r', headerEnd + 1);
    if (bodyCr == npos)
        return 0;
    m_nBodyStart = static_cast<int>(AfterLineEnd(text, bodyCr));
    return 1;
}
