/*
 * Implements ElementText with one buffer holding three parts: the done bytes, then free space,
 * then from m_read on the bytes still to search. Per-64-byte bit sets mark each start and end tag
 * of the step's name. A segment tree over the blocks keeps each block's tag sum and lowest running
 * sum, and FirstDrop uses it to find an element's matching end tag in logarithmic time. Cut end
 * tags stay in the buffer as ranges in m_cut, and BytesAt, Advance, Previous and CopyOut jump over
 * them. WriteFront puts bytes just before m_read into the free space, which Widen grows in whole
 * blocks.
 */
#include "webfeeds/ElementEdits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

namespace {

constexpr std::size_t kBlock = 64;  // the bits of one std::uint64_t
// Free space made at least when a replacement outgrows what it replaces.
constexpr std::size_t kRoom = 4096;
// FirstBlockDropping returns this when no block makes the running sum fall below zero.
constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);

} // namespace

// The count leaves out the bytes of any cut inside the tag, as the text now stands.
std::size_t ElementText::Element::StartTagSize() const {
    std::string tag;
    m_text->CopyOut(m_start, m_tagEnd + 1, tag);
    return tag.size();
}

std::string ElementText::Element::Content() const {
    std::string content;
    m_text->CopyOut(m_tagEnd + 1, m_valueEnd, content);
    return content;
}

ElementText::ElementText(std::string&& text, std::string_view tag)
    : m_opening("<"), m_closing("</"), m_buffer(std::move(text)) {
    m_opening += tag;
    m_closing += tag;
    m_closing += '>';
    // Most steps find nothing of their name in most texts.
    if (m_buffer.find(m_opening) == std::string::npos)
        return;
    // One block more than size / 64, so every byte has a bit; for example, 100 bytes give 2
    // blocks.
    const std::size_t blocks = m_buffer.size() / kBlock + 1;
    m_starts.assign(blocks, 0);
    m_ends.assign(blocks, 0);
    // Only a '<' can begin a tag. memchr jumps from one to the next, and the loop's ++at steps
    // past the one just classified.
    for (std::size_t at = 0; at < m_buffer.size(); ++at) {
        const void* found = std::memchr(m_buffer.data() + at, '<', m_buffer.size() - at);
        if (!found)
            break;
        at = static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer.data());
        if (const int token = TokenAt(at))
            (token > 0 ? m_starts : m_ends)[at / kBlock] |= std::uint64_t{1} << (at % kBlock);
    }
    BuildCounts();
}

// The lowest running sum over two adjacent ranges is either the left range's low, or the left's
// whole sum plus the right's low. For example, left +1 -1 -1 (sum -1, low -1) joined with right -1
// +1 (sum 0, low -1) gives sum -1, low -2.
ElementText::Counts ElementText::Join(const Counts& left, const Counts& right) {
    return {left.sum + right.sum, std::min(left.low, left.sum + right.low)};
}

// Bytes are compared as they stand now, across cut end tags.
bool ElementText::BytesAt(std::size_t at, std::string_view bytes) const {
    auto cut = m_cut.lower_bound(at);
    while (!bytes.empty()) {
        // A position that reaches a cut's start jumps to the cut's end. Running out of buffer
        // before every byte matches gives n == 0 and so no match.
        if (cut != m_cut.end() && at == cut->first) {
            at = cut->second;
            ++cut;
            continue;
        }
        const std::size_t limit = cut == m_cut.end() ? m_buffer.size() : cut->first;
        const std::size_t n = std::min(bytes.size(), limit - at);
        if (n == 0 || std::memcmp(m_buffer.data() + at, bytes.data(), n) != 0)
            return false;
        at += n;
        bytes.remove_prefix(n);
    }
    return true;
}

// What stands at `at` now: +1 a start tag, -1 an end tag, else 0.
int ElementText::TokenAt(std::size_t at) const {
    if (m_buffer[at] != '<')
        return 0;
    // Once end tags are cut, a name may continue past a cut, and only BytesAt follows it there.
    if (!m_cut.empty())
        return BytesAt(at, m_opening) ? 1 : BytesAt(at, m_closing) ? -1 : 0;
    // Nothing cut yet: most tags on a page have other names, which the byte after '<' or "</" tells.
    const std::string_view rest = std::string_view(m_buffer).substr(at);
    if (rest.size() > 1 && rest[1] == m_opening[1])
        return rest.starts_with(m_opening) ? 1 : 0;
    return rest.starts_with(m_closing) ? -1 : 0;
}

void ElementText::SetToken(std::size_t at, int token) {
    const std::uint64_t bit = std::uint64_t{1} << (at % kBlock);
    std::uint64_t& starts = m_starts[at / kBlock];
    std::uint64_t& ends = m_ends[at / kBlock];
    const std::uint64_t oldStarts = starts;
    const std::uint64_t oldEnds = ends;
    starts = token > 0 ? starts | bit : starts & ~bit;
    ends = token < 0 ? ends | bit : ends & ~bit;
    // Only a real change to this block's bits costs a tree update.
    if (starts != oldStarts || ends != oldEnds)
        Recount(at / kBlock);
}

std::size_t ElementText::Normal(std::size_t at) const {
    // Cuts never touch each other, so one jump always lands on a byte that stands in the text.
    const auto cut = m_cut.find(at);
    return cut == m_cut.end() ? at : cut->second;
}

// Just past the n bytes from `at` on, as they stand now.
std::size_t ElementText::Advance(std::size_t at, std::size_t n) const {
    auto cut = m_cut.lower_bound(at);
    while (n > 0) {
        if (cut != m_cut.end() && at == cut->first) {
            at = cut->second;
            ++cut;
            continue;
        }
        const std::size_t limit = cut == m_cut.end() ? m_buffer.size() : cut->first;
        // Stops at the buffer's end when fewer than n bytes remain. The result may be a cut's
        // start, which Normal turns into the byte that stands there.
        if (at == limit)
            break;
        const std::size_t step = std::min(n, limit - at);
        at += step;
        n -= step;
    }
    return at;
}

// The byte before `at` as they stand now.
std::size_t ElementText::Previous(std::size_t at) const {
    // Expects at > 0. Since cuts never touch, one step back over a cut lands on a standing byte.
    std::size_t before = at - 1;
    if (const auto cut = CutHolding(before))
        before = cut->first - 1;
    return before;
}

// Returns the cut whose [start, end) holds at: the last cut starting at or before at, provided it
// ends after at.
std::optional<std::pair<std::size_t, std::size_t>> ElementText::CutHolding(std::size_t at) const {
    auto cut = m_cut.upper_bound(at);
    if (cut == m_cut.begin())
        return std::nullopt;
    --cut;
    if (cut->second <= at)
        return std::nullopt;
    return *cut;
}

void ElementText::CopyOut(std::size_t from, std::size_t to, std::string& out) const {
    // Appends [from, to) as the text stands, jumping over each cut that begins before to.
    for (auto cut = m_cut.lower_bound(from); from < to; ++cut) {
        const std::size_t limit = cut == m_cut.end() || cut->first >= to ? to : cut->first;
        out.append(m_buffer, from, limit - from);
        if (limit == to)
            break;
        from = cut->second;
    }
}

// The tag of the block from `offset` on where `run`, carried on over its tags, falls below zero.
std::optional<std::size_t> ElementText::DropInBlock(std::size_t block, std::size_t offset, int& run) const {
    const std::uint64_t starts = m_starts[block];
    // Shifting right then left clears the bits below offset, and tags &= tags - 1 clears the
    // lowest set bit, so tags are visited in byte order.
    for (std::uint64_t tags = (starts | m_ends[block]) >> offset << offset; tags != 0; tags &= tags - 1) {
        const int bit = std::countr_zero(tags);
        run += (starts >> bit & 1) != 0 ? 1 : -1;
        if (run < 0)
            return block * kBlock + static_cast<std::size_t>(bit);
    }
    return std::nullopt;
}

// The end tag where the running sum of the tags from `from` on first falls below zero.
std::optional<std::size_t> ElementText::FirstDrop(std::size_t from) const {
    // run starts at 0 at from, so the first fall below zero is the end tag matching the open start
    // tag. For example, content "<b></b></b>" runs 1, 0, -1, and the second end tag is found.
    if (from >= m_buffer.size())
        return std::nullopt;
    int run = 0;
    if (const std::optional<std::size_t> at = DropInBlock(from / kBlock, from % kBlock, run))
        return at;
    // The rest of from's block has already been handled and run carries its sum, so the tree
    // search starts at the next block.
    const std::size_t block = FirstBlockDropping(1, 0, m_leaves, from / kBlock + 1, run);
    if (block == kNoBlock)
        return std::nullopt;
    return DropInBlock(block, 0, run);
}

// The first block from `from` on in which `run`, carried on through the blocks before it, falls
// below zero; `run` ends as the sum before that block.
std::size_t ElementText::FirstBlockDropping(std::size_t node, std::size_t low, std::size_t high, std::size_t from,
                                            int& run) const {
    if (high <= from)
        return kNoBlock;
    // A node lying wholly from from on whose lowest sum cannot take run below zero is passed in
    // one step by adding its sum.
    if (low >= from && run + m_counts[node].low >= 0) {
        run += m_counts[node].sum;
        return kNoBlock;
    }
    // A leaf reached here lies at or after from and does drop. Padding leaves keep zero counts and
    // are always passed.
    if (high - low == 1)
        return low;
    const std::size_t middle = (low + high) / 2;
    const std::size_t found = FirstBlockDropping(2 * node, low, middle, from, run);
    return found != kNoBlock ? found : FirstBlockDropping(2 * node + 1, middle, high, from, run);
}

// Recomputes the block's leaf from its bits in byte order, then every ancestor up to the root at
// node 1.
void ElementText::Recount(std::size_t block) {
    Counts counts;
    const std::uint64_t starts = m_starts[block];
    for (std::uint64_t tags = starts | m_ends[block]; tags != 0; tags &= tags - 1) {
        counts.sum += (starts >> std::countr_zero(tags) & 1) != 0 ? 1 : -1;
        counts.low = std::min(counts.low, counts.sum);
    }
    std::size_t node = m_leaves + block;
    m_counts[node] = counts;
    for (node /= 2; node > 0; node /= 2)
        m_counts[node] = Join(m_counts[2 * node], m_counts[2 * node + 1]);
}

void ElementText::BuildCounts() {
    // The number of leaves is padded to a power of two, so node n always has children 2n and 2n +
    // 1.
    m_leaves = 1;
    while (m_leaves < m_starts.size())
        m_leaves *= 2;
    m_counts.assign(2 * m_leaves, Counts{});
    for (std::size_t block = 0; block < m_starts.size(); ++block) {
        Counts& counts = m_counts[m_leaves + block];
        const std::uint64_t starts = m_starts[block];
        for (std::uint64_t tags = starts | m_ends[block]; tags != 0; tags &= tags - 1) {
            counts.sum += (starts >> std::countr_zero(tags) & 1) != 0 ? 1 : -1;
            counts.low = std::min(counts.low, counts.sum);
        }
    }
    // Internal nodes are built bottom up, each from its two children.
    for (std::size_t node = m_leaves - 1; node > 0; --node)
        m_counts[node] = Join(m_counts[2 * node], m_counts[2 * node + 1]);
}

// Copies what stands between m_read and to down behind the done bytes, skipping and erasing cuts
// on the way. The bits before m_read are not cleared, since nothing reads them.
void ElementText::MoveDone(std::size_t to) {
    for (auto cut = m_cut.begin();; cut = m_cut.erase(cut)) {
        const std::size_t limit = cut == m_cut.end() || cut->first >= to ? to : cut->first;
        std::memmove(m_buffer.data() + m_doneEnd, m_buffer.data() + m_read, limit - m_read);
        m_doneEnd += limit - m_read;
        if (limit == to)
            break;
        m_read = cut->second;
    }
    DropTo(to);
}

// Discards the bytes up to to. A cut starting at or before the new position is passed and erased,
// so m_read never rests on a cut's start.
void ElementText::DropTo(std::size_t to) {
    m_read = to;
    for (auto cut = m_cut.begin(); cut != m_cut.end() && cut->first <= m_read; cut = m_cut.erase(cut))
        m_read = std::max(m_read, cut->second);
}

// The bytes from `from` up to `to` (an end tag, with what goes with it) leave the text where they
// stand; the start tag bytes at the end of a division's content may now run on behind them.
void ElementText::Cut(std::size_t from, std::size_t to) {
    // Clears the tag bits of the bytes being cut, stepping over earlier cuts inside the range.
    for (std::size_t at = Normal(from); at < to; at = Normal(at + 1))
        SetToken(at, 0);
    std::size_t start = from;
    std::size_t end = to;
    // Cuts starting inside the new range or right at its end are merged into it, and one ending
    // right at its start is joined too, so cuts never touch.
    for (auto cut = m_cut.lower_bound(from); cut != m_cut.end() && cut->first <= end; cut = m_cut.erase(cut))
        end = std::max(end, cut->second);
    if (const auto before = m_cut.lower_bound(start); before != m_cut.begin() && std::prev(before)->second == start) {
        start = std::prev(before)->first;
        m_cut.erase(std::prev(before));
    }
    m_cut.emplace(start, end);

    // Up to m_closing.size() - 1 bytes before the cut, never before m_read, are classified again,
    // because a '<' there may now form a tag with bytes behind the cut. For tag "b", "</b>" gives
    // three bytes.
    std::size_t at = start;
    for (std::size_t i = 1; i < m_closing.size() && at > m_read; ++i) {
        at = Previous(at);
        SetToken(at, TokenAt(at));
    }
}

// More free space between the bytes done and those left, whole blocks of it so that the tags
// left keep their places in their blocks.
void ElementText::Widen(std::size_t need) {
    // need plus half the buffer plus kRoom, rounded down to whole blocks, still exceeds need,
    // since kRoom is larger than a block. For example, need 10 with a 100000-byte buffer gives
    // 54106, rounded to 54080. The half-buffer term makes growth geometric.
    const std::size_t more = (need + m_buffer.size() / 2 + kRoom) / kBlock * kBlock;
    m_buffer.insert(m_doneEnd, more, '\0');
    // The new blocks go in before m_read's block, and everything from there moves by whole blocks,
    // so each bit from m_read on keeps its place within its block.
    const auto block = static_cast<std::ptrdiff_t>(m_read / kBlock);
    m_starts.insert(m_starts.begin() + block, more / kBlock, 0);
    m_ends.insert(m_ends.begin() + block, more / kBlock, 0);
    m_read += more;
    std::map<std::size_t, std::size_t> moved;
    for (const auto& [start, end] : m_cut)
        moved.emplace_hint(moved.end(), start + more, end + more);
    m_cut = std::move(moved);
    // The number of blocks has changed, so the tree is built anew.
    BuildCounts();
}

void ElementText::WriteFront(std::string_view bytes) {
    if (bytes.empty())
        return;
    // Widens only when the free space before m_read is too small for the bytes.
    if (m_read - m_doneEnd < bytes.size())
        Widen(bytes.size());
    m_read -= bytes.size();
    std::memcpy(m_buffer.data() + m_read, bytes.data(), bytes.size());
    // Each written byte is classified against what follows it, so a tag begun in bytes and
    // finished in the text is counted.
    for (std::size_t at = m_read; at < m_read + bytes.size(); ++at)
        SetToken(at, TokenAt(at));
}

std::optional<ElementText::Element> ElementText::FindFirst() {
    // No start tag was in the text given to the constructor, so no bits or tree were built.
    if (m_counts.empty())
        return std::nullopt;
    const std::size_t size = m_buffer.size();
    std::size_t block = m_read / kBlock;
    // Start bits before m_read are masked off.
    std::uint64_t starts = m_starts[block] >> (m_read % kBlock) << (m_read % kBlock);
    while (starts == 0) {
        if (++block == m_starts.size())
            return std::nullopt;
        starts = m_starts[block];
    }
    const std::size_t start = block * kBlock + static_cast<std::size_t>(std::countr_zero(starts));
    // The bytes before the start tag become done, so m_read now stands at its '<'.
    MoveDone(start);

    Element element;
    element.m_text = this;
    element.m_start = start;
    // nameEnd is the standing byte after the name. For "<img src=x>" with tag "img" it is the
    // blank, and the attributes copied below are "src=x"; for "<img/>" they are empty.
    const std::size_t nameEnd = Normal(Advance(start, m_opening.size()));
    std::size_t tagEnd = nameEnd;
    for (;;) {
        // A '>' found inside a cut does not stand in the text, so the search goes on from that
        // cut's end.
        const void* found = tagEnd < size ? std::memchr(m_buffer.data() + tagEnd, '>', size - tagEnd) : nullptr;
        if (!found)
            return std::nullopt;
        tagEnd = static_cast<std::size_t>(static_cast<const char*>(found) - m_buffer.data());
        const auto cut = CutHolding(tagEnd);
        if (!cut)
            break;
        tagEnd = cut->second;
    }
    element.m_tagEnd = tagEnd;
    // A '/' right before '>', as the text stands, makes the element empty: it ends just past its
    // start tag.
    if (m_buffer[Previous(tagEnd)] == '/') {
        element.m_empty = true;
        element.m_valueEnd = element.m_end = tagEnd + 1;
    } else {
        const std::optional<std::size_t> close = FirstDrop(tagEnd + 1);
        if (!close)
            return std::nullopt;
        element.m_valueEnd = *close;
        element.m_end = Advance(*close, m_closing.size());
    }
    // The attribute text starts one byte past the name, normally behind a blank.
    if (tagEnd > nameEnd)
        CopyOut(Advance(nameEnd, 1), tagEnd, element.m_attributes);
    return element;
}

void ElementText::Skip(std::size_t n) { MoveDone(Advance(m_read, n)); }

void ElementText::Replace(const Element& element, const ElementEdit& edit, std::size_t alsoAfter) {
    if (edit.keep == ElementEdit::Keep::Nothing || element.m_empty) {
        // A wholly dropped element also takes the alsoAfter bytes, except an empty element that
        // keeps an end tag.
        DropTo(edit.keep == ElementEdit::Keep::ContentAndEndTag ? element.m_end : Advance(element.m_end, alsoAfter));
        // Each WriteFront goes in front of the previous one, so the end tag is written first and
        // with lands before it, giving with followed by "</tag>".
        if (element.m_empty && edit.keep == ElementEdit::Keep::ContentAndEndTag)
            WriteFront(m_closing);
        WriteFront(edit.with);
        return;
    }
    // With Keep::Content the end tag and the alsoAfter bytes are cut where they stand, so the
    // content does not move. The search resumes at with and meets any nested elements in the
    // content next.
    if (edit.keep == ElementEdit::Keep::Content)
        Cut(element.m_valueEnd, Advance(element.m_end, alsoAfter));
    // Only the start tag is dropped; with ContentAndEndTag the end tag stays.
    DropTo(element.m_tagEnd + 1);
    WriteFront(edit.with);
}

void ElementText::StepBack() {
    // A start tag's prefix held in the done bytes is at most m_opening.size() - 1 bytes long, and
    // the longest candidate is tried first.
    const std::size_t tail = std::min(m_opening.size() - 1, m_doneEnd);
    for (std::size_t at = m_doneEnd - tail; at < m_doneEnd; ++at) {
        const std::size_t held = m_doneEnd - at;
        if (m_buffer.compare(at, held, m_opening, 0, held) != 0 ||
            !BytesAt(m_read, std::string_view(m_opening).substr(held)))
            continue;
        // The held bytes come from behind m_doneEnd and m_read is not before it, so they fit just
        // before m_read. For example, with tag "item", done bytes ending in "<it" and a remainder
        // starting "em " move three bytes back.
        std::memmove(m_buffer.data() + m_read - held, m_buffer.data() + at, held);
        m_doneEnd = at;
        m_read -= held;
        for (std::size_t back = m_read; back < m_read + held; ++back)
            SetToken(back, TokenAt(back));
        return;
    }
}

std::string ElementText::Take() && {
    // A text in which the constructor found no start tag was never split, so its buffer comes back
    // as given.
    if (!m_counts.empty()) {
        // Everything left becomes done, and resizing cuts off the free space.
        MoveDone(m_buffer.size());
        m_buffer.resize(m_doneEnd);
    }
    return std::move(m_buffer);
}
