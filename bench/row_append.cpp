// Appending a story to a full-size store against what lies underneath: one pwrite of the same
// frames and one fdatasync, into a file of the same size in the same folder. The folder is made
// under the first argument (default /tmp/), whose disk is the one measured.
#include "BenchSupport.h"
#include "WireBenchStore.h"

#include <cstdio>
#include <string>
#include <vector>

using namespace benchstore;

namespace {

void AppendRow(const std::string& base, const char* path, std::int64_t storyBytes, int rounds, const char* goal) {
    BenchStore files(base);
    CWireFile& store = files.store;
    if (!files.Open() || !store.CheckIndex())
        std::abort();
    const std::string plainPath = files.folder / "PLAIN.DAT";
    WriteStore(plainPath, files.folder / "PLAIN.IDX", 4);
    platform::File plain;
    if (!plain.Open(plainPath, platform::File::ReadWrite))
        std::abort();

    const std::size_t textFrames = static_cast<std::size_t>(TextFramesFor(storyBytes));
    std::vector<tagWireFrame> text(textFrames);
    std::vector<tagWireFrame> frames(textFrames + 2, TypedFrame(kFrameTypeText, 1));
    std::uint32_t plainPos = 0;
    const auto none = [](bool) {};
    const benchsupport::PairTimes times = benchsupport::RunInterleaved(
        rounds, none,
        [&] {
            const std::uint16_t number = store.GetNextStoryNumber();
            std::fill(text.begin(), text.end(), TypedFrame(kFrameTypeText, number));
            if (!store.AppendStory(HeaderFrame(number, store.GetWritePos()), text,
                                   TypedFrame(kFrameTypeBreak, static_cast<std::uint16_t>(number + 1))))
                std::abort();
        },
        [&] {
            // Frames built as the story's are, then written where the ring stands, which moves on.
            std::fill(frames.begin(), frames.end(), TypedFrame(kFrameTypeText, 1));
            if (plainPos + frames.size() > kStoreFrames)
                plainPos = 0;
            if (!plain.WriteAt(frames.data(), frames.size() * kFrameSize, std::int64_t{plainPos} * kFrameSize) ||
                !plain.Sync())
                std::abort();
            plainPos += static_cast<std::uint32_t>(frames.size()) - 1;
        });
    benchsupport::PrintRow(path, times, false, goal);
}

} // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? std::string(argv[1]) + "/" : "/tmp/";
    AppendRow(base, "append a 1 KB story (vs pwrite of its frames + fdatasync)", 1024, 600, "<= 1.1");
    AppendRow(base, "append a 64 KB story (vs pwrite of its frames + fdatasync)", 64262, 300, "<= 1.2");
    return 0;
}
