// Stories taken from a watched folder, one file of one 1 KB story at a time: the time from the
// poll that finds the file to its deletion once the story is kept. bench/folder_syscalls.sh runs
// it under strace and counts the system calls of the service between the markers below. The polls
// come as the tick makes them, kTick apart: far apart beside a round, as the 250 ms tick is, but
// shorter, so that the idle wait of 20 polls does not make the run long.
#include "BenchSupport.h"
#include "capture/ComWireService.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// close() of these never-valid descriptors marks the trace: what lies between kFeedStarts and
// kFeedEnds is the feed's own work, or the tick's wait for its next poll, which the count leaves
// out.
constexpr int kLoopStarts = -1001;
constexpr int kFeedStarts = -1002;
constexpr int kFeedEnds = -1003;
constexpr int kLoopEnds = -1004;

void Mark(int marker) { ::close(marker); }

constexpr auto kTick = std::chrono::milliseconds(2);

void WaitForTheNextPoll() {
    Mark(kFeedStarts);
    std::this_thread::sleep_for(kTick);
    Mark(kFeedEnds);
}

// A feed that writes each story beside the folder and renames it in.
void Drop(const benchsupport::BenchFolder& folder, int n, const std::string& story) {
    Mark(kFeedStarts);
    const std::string staged = folder / "staged.tmp";
    std::FILE* file = std::fopen(staged.c_str(), "wb");
    std::fwrite(story.data(), 1, story.size(), file);
    std::fclose(file);
    std::rename(staged.c_str(), (folder / ("in/" + std::to_string(n) + ".txt")).c_str());
    Mark(kFeedEnds);
}

void BM_StoryFromWatchedFolder(benchmark::State& state) {
    const bool scanTwice = state.range(0) != 0;
    const benchsupport::BenchFolder folder;
    ::mkdir((folder / "in").c_str(), 0755);
    benchsupport::QuietStation station;
    station.settings.m_nScanTwiceMinPasses = 0;
    CComWireService service(station);
    service.ConfigureInput("4," + folder / "in" + (scanTwice ? ",ScanTwice" : ""), 100);
    const std::string story = std::string(1021, 'x') + "\r\n";
    const std::uint8_t* raw = nullptr;
    int n = 0;
    int dropped = 0;
    // Settle first: the list file is made and the folder resolved.
    service.ReadStory(&raw, &n);
    Mark(kLoopStarts);
    for (auto _ : state) {
        Drop(folder, ++dropped, story);
        while (!service.ReadStory(&raw, &n))
            WaitForTheNextPoll();
        service.ResetStory();
        service.StoryDone(true);
    }
    Mark(kLoopEnds);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(scanTwice ? "scan twice" : "plain");
}
BENCHMARK(BM_StoryFromWatchedFolder)->Arg(0)->Arg(1)->Iterations(2000)->UseRealTime();

} // namespace
