#pragma once
// The index rebuild in its plainest form, frame by frame through the store's own reads and writes,
// kept as the reference the store's one-pass rebuild must match byte for byte. Slow on purpose:
// every step is the rule as stated, with a modulo wherever the ring wraps.
#include "platform/File.h"
#include "platform/NativePath.h"
#include "wirefile/WireFile.h"

#include <cstring>
#include <vector>

namespace wirebytes {

// Rebuilds the store's data file and writes its index of storyCount slots; the store must be open.
inline void ReferenceRebuild(CWireFile& store, int storyCount) {
    const std::uint32_t frames = store.GetFrameCount();
    const auto wrap = [frames](std::int64_t pos) {
        return static_cast<std::uint16_t>(((pos % frames) + frames) % frames);
    };
    tagWireFrame frame;
    const auto frameAt = [&](std::int64_t pos) {
        store.SetReadPos(wrap(pos));
        store.ReadFrame(frame);
        return frame;
    };

    // The end of the ring: the first break from frame 0, else where the numbers jump, else frame 0.
    bool foundBreak = false;
    std::uint32_t ringEnd = 0;
    std::uint16_t previous = 0;
    for (std::uint32_t pos = 0; pos < frames; ++pos) {
        const tagWireFrame f = frameAt(pos);
        if (FrameType(f.bytes) == kFrameTypeBreak) {
            ringEnd = pos;
            foundBreak = true;
            break;
        }
        const std::uint16_t number = FrameNumber(f.bytes);
        if (pos > 0 && ringEnd == 0 && number != previous && number != static_cast<std::uint16_t>(previous + 1))
            ringEnd = pos;
        previous = number;
    }

    // Each place from the ring's end backwards: does a whole story end there? Not where its last
    // frame says the text goes on (a story cut short), nor anywhere else for that story's header.
    bool found = false;
    std::uint32_t storyEnd = ringEnd;
    std::uint16_t headerPos = 0;
    std::uint16_t newest = 0;
    std::int64_t cutHeader = -1;
    for (std::uint32_t back = 0; back < frames && !found; ++back) {
        storyEnd = wrap(std::int64_t{ringEnd} - back);
        const tagWireFrame last = frameAt(std::int64_t{storyEnd} - 1);
        newest = FrameNumber(last.bytes);
        for (std::uint32_t length = 1; length < frames; ++length) {
            const std::uint16_t pos = wrap(std::int64_t{storyEnd} - length);
            const tagWireFrame f = frameAt(pos);
            if (IsSoundHeaderFrame(f.bytes, pos) && FrameNumber(f.bytes) == newest) {
                found = true;
                headerPos = pos;
                break;
            }
            if (FrameType(f.bytes) != kFrameTypeText || FrameNumber(f.bytes) != newest)
                break;
        }
        if (found && (headerPos == cutHeader || (FrameType(last.bytes) == kFrameTypeText && last.bytes[kFrameSize - 1] != 0))) {
            cutHeader = headerPos;
            found = false;
        }
    }

    tagWireFrame breakFrame;
    if (!found) {
        headerPos = static_cast<std::uint16_t>(ringEnd);
        newest = 0;
        storyEnd = wrap(std::int64_t{ringEnd} + 1);
        tagWireFrame header;
        EncodeHeaderFrame(PlaceholderHeader(newest, headerPos), header.bytes);
        EncodeBreakFrame(newest, breakFrame.bytes);
        store.SetWritePos(headerPos);
        store.WriteFrame(header);
        store.WriteFrame(breakFrame);
        store.FlushWriteCache();
    } else {
        const tagWireFrame atEnd = frameAt(storyEnd);
        if (!foundBreak || storyEnd != ringEnd || FrameType(atEnd.bytes) != kFrameTypeBreak ||
            FrameNumber(atEnd.bytes) == newest) {
            EncodeBreakFrame(newest, breakFrame.bytes);
            store.SetWritePos(static_cast<std::uint16_t>(storyEnd));
            store.WriteFrame(breakFrame);
            store.FlushWriteCache();
        }
    }

    // The index from the break on: sound headers only, older ones only while they stay older than
    // the newest and the one after it.
    const auto staysOlder = [newest](std::uint16_t n) {
        return CompareStoryNumbers(n, newest) < 0 && CompareStoryNumbers(n, static_cast<std::uint16_t>(newest + 1)) < 0;
    };
    std::vector<tagWireIndexEntry> table(static_cast<std::size_t>(storyCount));
    for (tagWireIndexEntry& entry : table)
        entry.SetEmpty();
    int top = storyCount;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const std::uint16_t pos = wrap(std::int64_t{storyEnd} + i);
        const tagWireFrame f = frameAt(pos);
        if (!IsSoundHeaderFrame(f.bytes, pos))
            continue;
        if (pos != headerPos && !staysOlder(FrameNumber(f.bytes)))
            continue;
        top = top == 0 ? storyCount - 1 : top - 1;
        std::memcpy(table[static_cast<std::size_t>(top)].bytes, f.bytes + kFramePayloadOffset, kIndexEntrySize);
    }
    platform::File index;
    if (index.Open(platform::ToNativePath(store.GetIndexFileName()),
                   platform::File::ReadWrite | platform::File::Create | platform::File::Truncate, 0644))
        index.WriteAt(table.data(), table.size() * kIndexEntrySize, 0);
}

} // namespace wirebytes
