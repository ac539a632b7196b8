// Appending stories through the store against a bare pwrite + fdatasync of the same frames, and the
// index check and rebuild of a full-size (65536-frame) store against one sequential read of it.
// The files live in a fresh folder under /tmp, so the page cache is warm for the readers.
#include "BenchSupport.h"
#include "WireBenchStore.h"
#include "foundation/StatusLog.h"
#include "platform/File.h"
#include "wirefile/WireFile.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace benchstore;

namespace {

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
