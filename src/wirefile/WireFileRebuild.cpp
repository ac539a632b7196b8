// The index rebuild: one read of the data file in large blocks, then the ring's end, the newest
// whole story and the index worked out from what that read kept of each frame.
#include "wirefile/WireFile.h"

#include "foundation/StatusLog.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// What the rebuild needs to know of a frame. A text frame whose last byte is not zero says the
// story's text goes on in the next frame: only a story's last text frame ends in a zero.
enum FrameKind : std::uint8_t { kOtherFrame = 0, kSoundHeader = 1, kTextFrame = 2, kBreakFrame = 4, kTextGoesOn = 8 };

bool IsText(std::uint8_t kind) { return (kind & ~kTextGoesOn) == kTextFrame; }

struct RingScan {
    std::vector<std::uint8_t> kinds;
    std::vector<std::uint16_t> numbers;
    // The sound headers, in position order, and their index entries.
    std::vector<std::uint32_t> headerPositions;
    std::vector<tagWireIndexEntry> headerEntries;
};

// The kind of a frame by its type byte: headers are looked at further.
constexpr std::array<std::uint8_t, 256> kKindOfType = [] {
    std::array<std::uint8_t, 256> kinds{};
    kinds[kFrameTypeText] = kTextFrame;
    kinds[kFrameTypeBreak] = kBreakFrame;
    return kinds;
}();

void ScanBlock(const tagWireFrame* frames, std::uint32_t first, std::uint32_t count, RingScan& scan) {
    std::uint8_t* kinds = scan.kinds.data() + first;
    std::uint16_t* numbers = scan.numbers.data() + first;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* f = frames[i].bytes;
        numbers[i] = FrameNumber(f);
        const std::uint8_t kind = kKindOfType[FrameType(f)];
        kinds[i] = static_cast<std::uint8_t>(kind | (kind == kTextFrame && f[kFrameSize - 1] != 0 ? kTextGoesOn : 0));
        if (FrameType(f) == kFrameTypeHeader && IsSoundHeaderFrame(f, first + i)) {
            kinds[i] = kSoundHeader;
            scan.headerPositions.push_back(first + i);
            std::memcpy(scan.headerEntries.emplace_back().bytes, f + kFramePayloadOffset, kIndexEntrySize);
        }
    }
}

// The first break from frame 0, else the first frame whose number neither repeats nor follows the
// one before, else frame 0.
std::uint32_t FindRingEnd(const RingScan& scan, bool& foundBreak) {
    const std::uint32_t frames = static_cast<std::uint32_t>(scan.kinds.size());
    const void* hit = std::memchr(scan.kinds.data(), kBreakFrame, frames);
    foundBreak = hit != nullptr;
    if (foundBreak)
        return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hit) - scan.kinds.data());
    const std::uint16_t* numbers = scan.numbers.data();
    for (std::uint32_t pos = 1; pos < frames; ++pos) {
        const std::uint16_t step = static_cast<std::uint16_t>(numbers[pos] - numbers[pos - 1]);
        if (step > 1)
            return pos;
    }
    return 0;
}

struct WholeStory {
    bool found = false;
    std::uint32_t header = 0;
    std::uint32_t end = 0;  // where its break goes
};

// Going back from the ring's end, the first place a whole story ends: a sound header followed only
// by text frames of its number, at most frames - 1 frames so that it never runs into its own break.
// Text frames of one number are gathered into a stretch until the header before them says whether
// they are a story's end. A story whose last frame says its text goes on was cut short (a full disk
// in the middle of its write): it is passed over, and its header with it.
WholeStory FindNewestWholeStory(const RingScan& scan, std::uint32_t ringEnd) {
    const std::uint32_t frames = static_cast<std::uint32_t>(scan.kinds.size());
    bool inStretch = false;
    std::uint16_t stretchNumber = 0;
    std::uint32_t stretchTop = 0;
    std::uint32_t stretchTopStep = 0;
    std::uint32_t pos = ringEnd;
    for (std::uint32_t step = 0; step < frames; ++step) {
        pos = pos == 0 ? frames - 1 : pos - 1;
        const std::uint8_t kind = scan.kinds[pos];
        if (kind == kSoundHeader) {
            if (!inStretch || scan.numbers[pos] != stretchNumber)
                return {true, pos, pos + 1 == frames ? 0 : pos + 1};
            const std::uint32_t length = step - stretchTopStep + 1;
            const std::uint32_t last = length < frames ? stretchTop : (stretchTop == 0 ? frames - 1 : stretchTop - 1);
            if ((scan.kinds[last] & kTextGoesOn) == 0)
                return {true, pos, last + 1 == frames ? 0 : last + 1};
            inStretch = false;
            continue;
        }
        if (!IsText(kind)) {
            inStretch = false;
        } else if (!inStretch || scan.numbers[pos] != stretchNumber) {
            inStretch = true;
            stretchNumber = scan.numbers[pos];
            stretchTop = pos;
            stretchTopStep = step;
        }
    }
    return {};
}

// An older story's number that the check can never take for the newest's, nor for the number of
// the story stored next.
bool StaysOlder(std::uint16_t number, std::uint16_t newest) {
    return CompareStoryNumbers(number, newest) < 0 &&
           CompareStoryNumbers(number, static_cast<std::uint16_t>(newest + 1)) < 0;
}

} // namespace

bool CWireFile::RebuildIndex() {
    const std::uint32_t frameCount = m_nFrameCount;
    RingScan scan;
    scan.kinds.resize(frameCount);
    scan.numbers.resize(frameCount);
    scan.headerPositions.reserve(frameCount / 8);
    scan.headerEntries.reserve(frameCount / 8);
    if (frameCount > 0) {
        if (!m_DataFile.IsOpen()) {
            Report("ERROR! Error reading the wire file. File is not open. Read aborted.");
            return true;
        }
        const std::uint32_t blockFrames = std::min<std::uint32_t>(kRebuildBlockFrames, frameCount);
        const auto block = std::make_unique_for_overwrite<tagWireFrame[]>(blockFrames);
        for (std::uint32_t first = 0; first < frameCount; first += blockFrames) {
            const std::uint32_t count = std::min(blockFrames, frameCount - first);
            const std::size_t bytes = std::size_t{count} * kFrameSize;
            // Frames we could not read are never written over, nor indexed from what is left: the
            // check that follows fails on the index as it stands.
            if (m_DataFile.ReadAt(block.get(), bytes, std::int64_t{first} * kFrameSize) != static_cast<std::int64_t>(bytes)) {
                Report("ERROR! Unknown error reading the wire file. Read aborted.");
                return true;
            }
            ScanBlock(block.get(), first, count, scan);
        }
    }

    bool foundBreak = false;
    const std::uint32_t ringEnd = frameCount > 0 ? FindRingEnd(scan, foundBreak) : 0;
    WholeStory newest = frameCount > 0 ? FindNewestWholeStory(scan, ringEnd) : WholeStory{};
    std::uint16_t newestNumber = newest.found ? scan.numbers[newest.header] : 0;
    tagWireFrame placeholder{};
    if (frameCount > 0 && !newest.found) {
        // Nothing worth keeping: the ring starts over as a new store does.
        newest.header = ringEnd;
        newest.end = ringEnd + 1 == frameCount ? 0 : ringEnd + 1;
        const tagStoryHeader header = PlaceholderHeader(newestNumber, static_cast<std::uint16_t>(ringEnd));
        EncodeHeaderFrame(header, placeholder.bytes);
        tagWireFrame breakFrame;
        EncodeBreakFrame(newestNumber, breakFrame.bytes);
        SetWritePos(static_cast<std::uint16_t>(ringEnd));
        WriteFrame(placeholder);
        WriteFrame(breakFrame);
        // Nor is an index made for frames that are not on disk.
        if (!FlushWriteCache())
            return true;
    } else if (frameCount > 0) {
        // A break that carries the newest number would pass for one of its frames.
        const bool breakStands = foundBreak && newest.end == ringEnd && scan.kinds[ringEnd] == kBreakFrame &&
                                 scan.numbers[ringEnd] != newestNumber;
        if (!breakStands) {
            tagWireFrame breakFrame;
            EncodeBreakFrame(newestNumber, breakFrame.bytes);
            SetWritePos(static_cast<std::uint16_t>(newest.end));
            WriteFrame(breakFrame);
            if (!FlushWriteCache())
                return true;
        }
    }
    SetReadPos(static_cast<std::uint16_t>(newest.end));

    // An index another station holds is not ours to recreate: rewritten only once we hold it ourselves.
    if (!m_IndexFile.Open(platform::ToNativePath(m_strIndexFileName),
                          platform::File::ReadWrite | platform::File::Create, 0644) ||
        !m_IndexFile.TryLockExclusive()) {
        m_IndexFile.Close();
        return false;
    }

    // From the break on, as the ring runs: only sound headers go in, and of the older ones only
    // those the check cannot take for the newest, now or after the next story.
    std::memset(m_pIndexTable.get(), '@', static_cast<std::size_t>(m_nIndexTableSlots) * kIndexEntrySize);
    m_nTopSlot = static_cast<std::uint16_t>(m_nIndexTableSlots);
    const auto put = [&](const tagWireIndexEntry& entry) {
        m_nTopSlot = static_cast<std::uint16_t>(m_nTopSlot == 0 ? m_nIndexTableSlots - 1 : m_nTopSlot - 1);
        m_pIndexTable[m_nTopSlot] = entry;
    };
    if (m_nIndexTableSlots > 0 && frameCount > 0 && !newest.found) {
        tagWireIndexEntry entry;
        std::memcpy(entry.bytes, placeholder.bytes + kFramePayloadOffset, kIndexEntrySize);
        put(entry);
    } else if (m_nIndexTableSlots > 0 && frameCount > 0) {
        // The headers in ring order are those after the break, then those before it. Of the ones
        // that go in only the newest slot-count survive, so they are placed from the newest back.
        const std::vector<std::uint32_t>& positions = scan.headerPositions;
        const std::size_t afterBreak = static_cast<std::size_t>(
            std::upper_bound(positions.begin(), positions.end(), newest.end) - positions.begin());
        const std::size_t beforeBreak = static_cast<std::size_t>(
            std::lower_bound(positions.begin(), positions.end(), newest.end) - positions.begin());
        const auto goesIn = [&](std::size_t i) {
            return positions[i] == newest.header || StaysOlder(scan.numbers[positions[i]], newestNumber);
        };
        std::size_t count = 0;
        for (std::size_t i = afterBreak; i < positions.size(); ++i)
            count += goesIn(i) ? 1 : 0;
        for (std::size_t i = 0; i < beforeBreak; ++i)
            count += goesIn(i) ? 1 : 0;
        const auto slots = static_cast<std::size_t>(m_nIndexTableSlots);
        const std::size_t top = (slots - count % slots) % slots;
        m_nTopSlot = static_cast<std::uint16_t>(top);
        std::size_t placed = 0;
        const auto place = [&](std::size_t i) {
            if (placed < slots && goesIn(i))
                m_pIndexTable[(top + placed++) % slots] = scan.headerEntries[i];
        };
        for (std::size_t i = beforeBreak; i-- > 0 && placed < slots;)
            place(i);
        for (std::size_t i = positions.size(); i-- > afterBreak && placed < slots;)
            place(i);
    }

    const std::size_t tableBytes = static_cast<std::size_t>(m_nIndexTableSlots) * kIndexEntrySize;
    if (!m_IndexFile.IsOpen()) {
        Report("ERROR! Error Rebuilding the index file. File is not open. Index write aborted.");
    } else {
        // Written over in place and cut to size after, never emptied first: emptying a file whose
        // last writing is still on its way to disk waits for that writing.
        const auto size = static_cast<std::int64_t>(tableBytes);
        const bool written = m_IndexFile.WriteAt(m_pIndexTable.get(), tableBytes, 0) &&
                             (m_IndexFile.Length() == size || m_IndexFile.SetLength(size));
        const bool closed = m_IndexFile.Close();
        if (!written || !closed)
            Report("ERROR! Unknown error ebuilding the index file. Index write aborted.");
    }
    return true;
}
