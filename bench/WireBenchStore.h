#pragma once
// Wire stores for the benchmarks: full-size data files of equal stories with the break after the
// newest, and their index.
#include "BenchSupport.h"
#include "foundation/StatusLog.h"
#include "platform/File.h"
#include "wirefile/WireFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace benchstore {

inline constexpr std::uint32_t kStoreFrames = 65536;
inline constexpr int kStoryCount = 2048;

inline tagStoryHeader Header(std::uint16_t number, std::uint16_t frame) {
    tagStoryHeader h;
    h.cPriority = 'u';
    h.cCategory = 'n';
    std::memcpy(h.szSlug, "Bench", 5);
    h.wFrame = frame;
    h.wIndex = number;
    std::memcpy(h.szExt, "EXT", 4);
    h.wVersion = 1;
    return h;
}

inline tagWireFrame HeaderFrame(std::uint16_t number, std::uint16_t frame) {
    tagWireFrame f{};
    f.bytes[kFrameTypeOffset] = kFrameTypeHeader;
    SetFrameNumber(f.bytes, number);
    EncodeStoryHeader(Header(number, frame), f.bytes + kFramePayloadOffset);
    return f;
}

inline tagWireFrame TypedFrame(std::uint8_t type, std::uint16_t number) {
    tagWireFrame f{};
    f.bytes[kFrameTypeOffset] = type;
    SetFrameNumber(f.bytes, number);
    if (type == kFrameTypeText)
        std::memset(f.bytes + kFramePayloadOffset, 'x', kTextBytesPerFrame);
    return f;
}

// A full data file of whole stories of `framesPerStory` frames (header and text), the break after
// the last one, and a matching index. Returns the number the next story gets.
inline std::uint16_t WriteStore(const std::string& dataPath, const std::string& indexPath, std::uint32_t framesPerStory) {
    std::vector<tagWireFrame> frames(kStoreFrames);
    std::vector<tagWireIndexEntry> index(kStoryCount);
    for (auto& e : index)
        e.SetEmpty();
    std::uint16_t number = 0;
    int slot = kStoryCount;
    std::uint32_t pos = 0;
    for (; pos + framesPerStory < kStoreFrames; ++number) {
        frames[pos] = HeaderFrame(number, static_cast<std::uint16_t>(pos));
        slot = slot == 0 ? kStoryCount - 1 : slot - 1;
        EncodeIndexEntry(Header(number, static_cast<std::uint16_t>(pos)), index[static_cast<std::size_t>(slot)]);
        for (std::uint32_t i = 1; i < framesPerStory; ++i)
            frames[pos + i] = TypedFrame(kFrameTypeText, number);
        // As AppendStory leaves it: a story's last text frame ends in a zero, else the story
        // reads as cut short and the rebuild passes it over.
        if (framesPerStory > 1)
            frames[pos + framesPerStory - 1].bytes[kFrameSize - 1] = 0;
        pos += framesPerStory;
    }
    frames[pos] = TypedFrame(kFrameTypeBreak, number);
    platform::File data;
    platform::File idx;
    if (!data.Open(dataPath, platform::File::ReadWrite | platform::File::Create | platform::File::Truncate) ||
        !data.WriteAt(frames.data(), frames.size() * kFrameSize, 0) ||
        !idx.Open(indexPath, platform::File::ReadWrite | platform::File::Create | platform::File::Truncate) ||
        !idx.WriteAt(index.data(), index.size() * kIndexEntrySize, 0))
        std::abort();
    return number;
}

inline int TextFramesFor(std::int64_t storyBytes) {
    return static_cast<int>((storyBytes + kTextBytesPerFrame - 1) / kTextBytesPerFrame);
}

// A full store of 4-frame stories in a fresh folder under base, and a store object to open it with.
struct BenchStore {
    explicit BenchStore(const std::string& base = "/tmp/") : folder(base), nextNumber(WriteStore(DataPath(), IndexPath(), 4)) {}
    std::string DataPath() const { return folder / "WIRE.DAT"; }
    std::string IndexPath() const { return folder / "WIRE.IDX"; }
    bool Open() { return store.Open(DataPath(), false, kStoryCount); }

    benchsupport::BenchFolder folder;
    std::uint16_t nextNumber;  // of the story after the newest
    CStatusLog log;
    CWireFile store{log, nullptr};
};

} // namespace benchstore
