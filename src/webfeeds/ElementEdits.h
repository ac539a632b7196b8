#pragma once
// Edits that the markup steps share: element by element over a text that may be megabytes long,
// and plain replacement of every occurrence.
#include "webfeeds/Markup.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The text as two parts around a gap: what lies before the gap is done with, what follows it is
// still searched. Replacing at the front of the rest costs what is replaced, not the whole text,
// which keeps a 3 MB page with thousands of elements linear.
class GapText {
public:
    explicit GapText(std::string&& text) : m_buffer(std::move(text)) {}

    std::string_view Rest() const { return std::string_view(m_buffer).substr(m_gapEnd); }
    std::size_t Before() const { return m_gapStart; }

    void Skip(std::size_t n) {
        std::memmove(m_buffer.data() + m_gapStart, m_buffer.data() + m_gapEnd, n);
        m_gapStart += n;
        m_gapEnd += n;
    }
    void StepBack(std::size_t n) {
        m_gapStart -= n;
        m_gapEnd -= n;
        std::memmove(m_buffer.data() + m_gapEnd, m_buffer.data() + m_gapStart, n);
    }
    // Rest()[from, to) becomes `with` (which must not point into this text); the rest then starts
    // with it.
    void Replace(std::size_t from, std::size_t to, std::string_view with) {
        Skip(from);
        m_gapEnd += to - from;
        if (m_gapEnd - m_gapStart < with.size())
            Widen(with.size());
        m_gapEnd -= with.size();
        std::memcpy(m_buffer.data() + m_gapEnd, with.data(), with.size());
    }
    std::string Take() && {
        m_buffer.erase(m_gapStart, m_gapEnd - m_gapStart);
        return std::move(m_buffer);
    }

private:
    void Widen(std::size_t need) {
        const std::size_t rest = m_buffer.size() - m_gapEnd;
        const std::size_t newGapEnd = m_gapStart + std::max(need, m_buffer.size());
        m_buffer.resize(newGapEnd + rest);
        std::memmove(m_buffer.data() + newGapEnd, m_buffer.data() + m_gapEnd, rest);
        m_gapEnd = newGapEnd;
    }

    std::string m_buffer;
    std::size_t m_gapStart = 0;
    std::size_t m_gapEnd = 0;
};

// Each time the first element of its name in the whole text takes the place that `replace` gives
// it, until there is none. Only a start tag that straddles the last replacement can begin before
// it (the text before it was searched already), and such a tag begins at most tag-length bytes
// earlier: the search goes on from there.
template <typename Replace>
void ReplaceEachElement(std::string& text, std::string_view tag, Replace replace, std::size_t alsoAfter = 0) {
    GapText gap(std::move(text));
    std::string with;
    while (const std::optional<XmlElement> element = FindXmlElement(gap.Rest(), tag)) {
        with.clear();
        replace(gap.Rest(), *element, with);
        gap.Replace(element->start, std::min(element->end + alsoAfter, gap.Rest().size()), with);
        gap.StepBack(std::min(tag.size(), gap.Before()));
    }
    text = std::move(gap).Take();
}

// Takes out each element, and the `alsoAfter` bytes that follow it, as ReplaceEachElement does.
inline void RemoveEachElement(std::string& text, std::string_view tag, std::size_t alsoAfter = 0) {
    ReplaceEachElement(text, tag, [](std::string_view, const XmlElement&, std::string&) {}, alsoAfter);
}

// Every occurrence, left to right, replaced once: what a replacement writes is not looked at again.
inline void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    std::size_t at = text.find(from);
    if (at == std::string::npos)
        return;
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t copied = 0;
    for (; at != std::string::npos; at = text.find(from, copied)) {
        replaced.append(text, copied, at - copied);
        replaced += to;
        copied = at + from.size();
    }
    replaced.append(text, copied);
    text = std::move(replaced);
}

