// Appending stories through the store against a bare pwrite + fdatasync of the same frames, and the
// index check and rebuild of a full-size (65536-frame) store against one sequential read of it.
// The files live in a fresh folder under /tmp, so the page cache is warm for the readers.
#include "BenchSupport.h"
#include "foundation/StatusLog.h"
#include "platform/File.h"
#include "wirefile/WireFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kStoreFrames = 65536;
constexpr int kStoryCount = 2048;

tagStoryHeader Header(std::uint16_t number, std::uint16_t frame) {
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

tagWireFrame HeaderFrame(std::uint16_t number, std::uint16_t frame) {
    tagWireFrame f{};
    f.bytes[kFrameTypeOffset] = kFrameTypeHeader;
    SetFrameNumber(f.bytes, number);
    EncodeStoryHeader(Header(number, frame), f.bytes + kFramePayloadOffset);
    return f;
}

tagWireFrame TypedFrame(std::uint8_t type, std::uint16_t number) {
    tagWireFrame f{};
    f.bytes[kFrameTypeOffset] = type;
    SetFrameNumber(f.bytes, number);
    if (type == kFrameTypeText)
        std::memset(f.bytes + kFramePayloadOffset, 'x', kTextBytesPerFrame);
    return f;
}

// A full data file of stories of `framesPerStory` frames (header and text), the break after the
// last one, and a matching index.
void WriteStore(const std::string& dataPath, const std::string& indexPath, std::uint32_t framesPerStory) {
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
}

// A full store of 4-frame stories in a fresh folder, and a store object to open it with.
struct BenchStore {
    BenchStore() { WriteStore(DataPath(), folder / "WIRE.IDX", 4); }
    std::string DataPath() const { return folder / "WIRE.DAT"; }
    bool Open() { return store.Open(DataPath(), false, kStoryCount); }

    benchsupport::BenchFolder folder;
    CStatusLog log;
    CWireFile store{log, nullptr};
};

int TextFramesFor(std::int64_t storyBytes) { return static_cast<int>((storyBytes + kTextBytesPerFrame - 1) / kTextBytesPerFrame); }

void BM_AppendStory(benchmark::State& state) {
    BenchStore files;
    CWireFile& store = files.store;
    if (!files.Open() || !store.CheckIndex())
        std::abort();
    const int textFrames = TextFramesFor(state.range(0));
    for (auto _ : state) {
        const std::uint16_t number = store.GetNextStoryNumber();
        const std::vector<tagWireFrame> text(static_cast<std::size_t>(textFrames), TypedFrame(kFrameTypeText, number));
        if (!store.AppendStory(HeaderFrame(number, store.GetWritePos()), text,
                               TypedFrame(kFrameTypeBreak, static_cast<std::uint16_t>(number + 1))))
            std::abort();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AppendStory)->Arg(1024)->Arg(64262)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same frames, one pwrite and one fdatasync per story, with no cache, index or positions.
void BM_PlainWriteAndSync(benchmark::State& state) {
    BenchStore files;
    platform::File data;
    if (!data.Open(files.DataPath(), platform::File::ReadWrite))
        std::abort();
    const std::size_t frames = static_cast<std::size_t>(TextFramesFor(state.range(0))) + 2;
    std::vector<tagWireFrame> story(frames, TypedFrame(kFrameTypeText, 1));
    std::uint32_t pos = 0;
    for (auto _ : state) {
        if (pos + frames > kStoreFrames)
            pos = 0;
        if (!data.WriteAt(story.data(), frames * kFrameSize, std::int64_t{pos} * kFrameSize) || !data.Sync())
            std::abort();
        pos += static_cast<std::uint32_t>(frames) - 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainWriteAndSync)->Arg(1024)->Arg(64262)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OpenAndCheckIndex(benchmark::State& state) {
    BenchStore files;
    for (auto _ : state) {
        if (!files.Open() || !files.store.CheckIndex())
            std::abort();
        files.store.CloseIndexFile();
    }
}
BENCHMARK(BM_OpenAndCheckIndex)->Unit(benchmark::kMicrosecond);

void BM_OpenAndRebuildIndex(benchmark::State& state) {
    BenchStore files;
    for (auto _ : state) {
        if (!files.Open() || !files.store.RebuildIndex())
            std::abort();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kStoreFrames} * kFrameSize);
}
BENCHMARK(BM_OpenAndRebuildIndex)->Unit(benchmark::kMillisecond);

// The floor for the rebuild: the data file read once from start to end in 128-frame blocks.
void BM_SequentialRead(benchmark::State& state) {
    BenchStore files;
    std::vector<tagWireFrame> block(CWireFile::kCacheFrames);
    for (auto _ : state) {
        platform::File data;
        if (!data.Open(files.DataPath(), platform::File::ReadOnly))
            std::abort();
        std::int64_t offset = 0;
        std::int64_t got = 0;
        while ((got = data.ReadAt(block.data(), block.size() * kFrameSize, offset)) > 0)
            offset += got;
        benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kStoreFrames} * kFrameSize);
}
BENCHMARK(BM_SequentialRead)->Unit(benchmark::kMillisecond);

} // namespace
