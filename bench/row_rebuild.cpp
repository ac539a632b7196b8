// Start-up on a full-size (65536-frame) store whose index fails its check: open, check, rebuild,
// check again, against one sequential read of the data file, timed in the same run. The read is
// timed twice: in 1024-frame (256 KiB) blocks, as the rebuild reads, and in 1 MiB blocks, the fastest
// this machine reads a file. The store's break lies near the end of the file, so the rebuild
// writes no frame. The page cache is warm for all of them.
#include "BenchSupport.h"
#include "WireBenchStore.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace benchstore;

namespace {

void ReadWhole(const std::string& path, std::vector<tagWireFrame>& block) {
    platform::File data;
    if (!data.Open(path, platform::File::ReadOnly))
        std::abort();
    std::int64_t offset = 0;
    std::int64_t got = 0;
    while ((got = data.ReadAt(block.data(), block.size() * kFrameSize, offset)) > 0)
        offset += got;
    if (offset != std::int64_t{kStoreFrames} * kFrameSize)
        std::abort();
}

} // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? std::string(argv[1]) + "/" : "/tmp/";
    BenchStore files(base);
    const auto breakIndex = [&](bool ours) {
        if (!ours)
            return;
        // An index of the wrong size, as a station of another story count would leave it.
        platform::File index;
        if (!index.Open(files.IndexPath(), platform::File::ReadWrite | platform::File::Truncate) ||
            !index.WriteAt("wrong size", 10, 0))
            std::abort();
    };
    const auto startUp = [&] {
        CWireFile& store = files.store;
        if (!files.Open() || store.CheckIndex() || !store.RebuildIndex() || !store.CheckIndex())
            std::abort();
        store.CloseIndexFile();
    };
    // A rebuild that lost the newest story would time another path than the one named.
    breakIndex(true);
    startUp();
    if (files.store.GetNextStoryNumber() != files.nextNumber) {
        std::fprintf(stderr, "row_rebuild: the rebuild kept story %u as the newest, not %u\n",
                     files.store.GetNextStoryNumber() - 1u, files.nextNumber - 1u);
        std::abort();
    }
    for (const std::size_t blockFrames : {std::size_t{CWireFile::kRebuildBlockFrames}, std::size_t{4096}}) {
        std::vector<tagWireFrame> block(blockFrames);
        const benchsupport::PairTimes times =
            benchsupport::RunInterleaved(200, breakIndex, startUp, [&] { ReadWhole(files.DataPath(), block); });
        benchsupport::PrintRow(blockFrames == 4096
                                   ? "CheckIndex + RebuildIndex, 65,536 frames, break near the end (vs one read in 1 MiB blocks)"
                                   : "CheckIndex + RebuildIndex, 65,536 frames, break near the end (vs one read in 256 KiB blocks)",
                               times, false, "<= 1.5");
    }
    return 0;
}
