/*
 * Parses EFE wire headers. The defaults are priority 'r', category 'i' and the previous story's
 * slug. After the SOH, the first non-blank character of the next line is the priority. Three lines
 * further on, the first 20 characters of the line become the slug, prefixed with "EFE-", passed
 * through SpanishByte and upper-cased. The result is stored in m_strLastSlug for the next story.
 */
#include "parsers/EFEWireService.h"

#include <string_view>

#include "parsers/StoryText.h"
#include "platform/FileSystem.h"

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kSpace = "\b\t\n\r ";
constexpr std::size_t kSlugTextChars = 20;  // after "EFE-"

// Maps ten ASCII punctuation characters of the wire to fixed single bytes; every other character
// is returned unchanged.
char SpanishByte(char c) {
    switch (c) {
    case '*': return '\xBF';
    case '<': return '\xE1';
    case '>': return '\xE9';
    case '[': return '\xF1';
    case ']': return '\xED';
    case '^': return '\xFA';
    case '`': return '\xA1';
    case '{': return '\xD1';
    case '}': return '\xF3';
    case '~': return '\xFC';
    default: return c;
    }
}

// The start of the line after the next LF at or after pos.
std::size_t NextLine(std::string_view text, std::size_t pos) {
    const std::size_t lf = text.find('\n', pos);
    return lf == npos ? npos : lf + 1;
}

} // namespace

int CEFEWireService::ParseStory() {
    m_Header.cPriority = 'r';
    m_Header.cCategory = 'i';
    SetSlug(m_Header, m_strLastSlug);

    const std::string_view text = StoryView(*this);
    const std::size_t soh = text.find('\x01');
    if (soh != npos) {
        m_nStoryStart = static_cast<int>(soh);
        // A header of fewer than five lines gives no slug: the last one carries over.
        std::size_t line = NextLine(text, soh);
        if (line != npos) {
            const std::size_t first = SkipChars(text, line, kSpace);
            if (first < text.size())
                m_Header.cPriority = platform::AsciiLower(text[first]);
            for (int skip = 0; skip < 3 && line != npos; ++skip)
                line = NextLine(text, line);
        }
        if (line != npos) {
            std::string slug = "EFE-";
            slug += CutAtLineEnd(FieldAt(text, SkipChars(text, line, kSpace), kSlugTextChars));
            TranslateSpanish(slug);
            // Only ASCII a-z is upper-cased, so the bytes SpanishByte puts in are left as they
            // are.
            for (char& c : slug)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            SetSlug(m_Header, slug);
        } else {
            // When the header ends before the slug line, the priority read from the wire is
            // dropped.
            m_Header.cPriority = 'r';
        }
    }
    // An unknown priority resets both letters, even one read from the wire.
    if (!IsPriorityLetter(m_Header.cPriority)) {
        m_Header.cPriority = 'r';
        m_Header.cCategory = 'i';
    }
    m_strLastSlug = SlugOf(m_Header);
    return 1;
}

void CEFEWireService::TranslateSpanish(std::string& slug) {
    for (char& c : slug)
        c = SpanishByte(c);
}
