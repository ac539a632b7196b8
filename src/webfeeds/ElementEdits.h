#pragma once
// Edits that the markup steps share: element by element over a text that may be megabytes long,
// and plain replacement of every occurrence.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How an element leaves the text.
struct ElementEdit {
    enum class Keep {
        Nothing,           // `with` takes the whole element's place
        Content,           // `with` takes the start tag's place, the end tag goes
        ContentAndEndTag,  // `with` takes the start tag's place; an empty element gets an end tag
    };
    Keep keep = Keep::Nothing;
    std::string with;
};

// A text that an element step works through from the front: what lies before the read position
// is done with, what follows it is searched the way FindXmlElement searches. Every start and end
// tag of the step's name left in the text is counted where it stands (a start tag +1, an end tag
// -1), with running sums per block of bytes in a tree, so that finding an element's end tag costs
// the logarithm of the text and not a pass over its content. A step that keeps an element's
// content takes out the end tag where it stands and reads on inside the content: no byte is
// searched or moved twice, however deep the nesting. Tags that such edits join together out of
// the bytes around them count as they would in the text rebuilt.
class ElementText {
public:
    // The first element left, as FindXmlElement reports it on the text as it now stands; valid
    // until the next edit.
    class Element {
    public:
        std::string_view Attributes() const { return m_attributes; }
        std::string Content() const;
        std::size_t StartTagSize() const;  // from its '<' to its '>'

    private:
        friend class ElementText;
        const ElementText* m_text = nullptr;
        bool m_empty = false;
        std::string m_attributes;
        // Byte positions in the buffer: the start tag's '<' and '>', the end tag's '<', and what
        // follows the element.
        std::size_t m_start = 0;
        std::size_t m_tagEnd = 0;
        std::size_t m_valueEnd = 0;
        std::size_t m_end = 0;
    };

    ElementText(std::string&& text, std::string_view tag);

    // Moves what comes before it to the done part; none when the first start tag left has no '>'
    // or no end tag, as for FindXmlElement.
    std::optional<Element> FindFirst();
    // The next n bytes become done: the search goes on behind them.
    void Skip(std::size_t n);
    // The element found last makes way for the edit, together with the `alsoAfter` bytes behind it
    // when its end tag goes; the search goes on from the front of what replaced it.
    void Replace(const Element& element, const ElementEdit& edit, std::size_t alsoAfter = 0);
    // A start tag that begins in the last bytes done and ends in what is left goes back in front
    // of the search: removing an element can join its neighbours into one.
    void StepBack();
    std::string Take() &&;

private:
    struct Counts {
        int sum = 0;
        int low = 0;  // the lowest running sum from the block's start, 0 for none below
    };

    static Counts Join(const Counts& left, const Counts& right);
    bool BytesAt(std::size_t at, std::string_view bytes) const;
    int TokenAt(std::size_t at) const;
    void SetToken(std::size_t at, int token);
    std::size_t Normal(std::size_t at) const;
    std::size_t Advance(std::size_t at, std::size_t n) const;
    std::size_t Previous(std::size_t at) const;
    std::optional<std::pair<std::size_t, std::size_t>> CutHolding(std::size_t at) const;
    void CopyOut(std::size_t from, std::size_t to, std::string& out) const;
    std::optional<std::size_t> DropInBlock(std::size_t block, std::size_t offset, int& run) const;
    std::optional<std::size_t> FirstDrop(std::size_t from) const;
    std::size_t FirstBlockDropping(std::size_t node, std::size_t low, std::size_t high, std::size_t from,
                                   int& run) const;
    void Recount(std::size_t block);
    void BuildCounts();
    void MoveDone(std::size_t to);
    void DropTo(std::size_t to);
    void Cut(std::size_t from, std::size_t to);
    void Widen(std::size_t need);
    void WriteFront(std::string_view bytes);

    std::string m_opening;
    std::string m_closing;
    // The bytes done, free space, then from m_read on what is left, less the ranges in m_cut.
    std::string m_buffer;
    std::size_t m_doneEnd = 0;
    std::size_t m_read = 0;
    // End tags taken out ahead of m_read: start -> end, apart from each other and from m_read.
    std::map<std::size_t, std::size_t> m_cut;
    // Per block of 64 bytes, a bit for each start and each end tag; true from m_read on.
    std::vector<std::uint64_t> m_starts;
    std::vector<std::uint64_t> m_ends;
    std::vector<Counts> m_counts;  // a binary tree over the blocks, leaves from m_leaves on
    std::size_t m_leaves = 1;
};

// Each time the first element of its name in the whole text takes the place that `replace`
// (the element -> ElementEdit) gives it, until there is none.
template <typename Replace>
void ReplaceEachElement(std::string& text, std::string_view tag, Replace replace, std::size_t alsoAfter = 0) {
    ElementText rest(std::move(text), tag);
    while (const std::optional<ElementText::Element> element = rest.FindFirst()) {
        rest.Replace(*element, replace(*element), alsoAfter);
        rest.StepBack();
    }
    text = std::move(rest).Take();
}

// Takes out each element, and the `alsoAfter` bytes that follow it, as ReplaceEachElement does.
inline void RemoveEachElement(std::string& text, std::string_view tag, std::size_t alsoAfter = 0) {
    ReplaceEachElement(text, tag, [](const ElementText::Element&) { return ElementEdit{}; }, alsoAfter);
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
