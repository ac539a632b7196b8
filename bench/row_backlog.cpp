// A backlog of a watched folder drained through its service: files of one small story each, all in
// the folder before the first poll, taken oldest first, each story kept as the pipeline keeps it.
// Counted from the poll that brings the first file's story to the one that brings the last. First
// 2,000 files polled as soon as the input's worker is done with what the poll handed it: files a
// poll, times the four polls a second of the 250 ms tick; then 200 files polled at a real 250 ms
// tick, in files a second of wall time. The folders are made under the first argument (default
// /tmp/).
#include "BenchSupport.h"
#include "capture/ComWireService.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::milliseconds(250);
constexpr double kPollsPerSecond = 4;

struct Drain {
    int files = 0;     // stories that came
    int polls = 0;     // from the poll with the first to the poll with the last
    double seconds = 0;
};

// Drains a backlog of `files` files, polling every `tick` (zero: as soon as the worker is idle).
Drain DrainBacklog(const std::string& base, int files, Clock::duration tick) {
    const benchsupport::BenchFolder folder(base);
    const std::string in = folder / "in/";
    if (::mkdir(in.c_str(), 0755) != 0 || !benchsupport::MakeSmallFiles(in, files, "A story of the backlog.\r\n")) {
        std::perror("halvor-bench: the backlog's files");
        std::abort();
    }
    // The station's defaults: 20 unchanged scans before a file is taken, DelayInSeconds 5.
    benchsupport::QuietStation station;
    CComWireService service(station);
    service.ConfigureInput("0," + folder / "in", 100);

    Drain drain;
    const std::uint8_t* raw = nullptr;
    int n = 0;
    int poll = 0;
    int firstPoll = 0;
    Clock::time_point first;
    auto next = Clock::now();
    // Far more polls than the backlog needs: a drain that stalls ends the run.
    for (const int limit = files * 10 + 1000; drain.files < files && poll < limit; ++poll) {
        if (service.ReadStory(&raw, &n)) {
            service.ResetStory();
            service.StoryDone(true);
            if (drain.files++ == 0) {
                firstPoll = poll;
                first = Clock::now();
            }
            drain.polls = poll - firstPoll;
            drain.seconds = std::chrono::duration<double>(Clock::now() - first).count();
        }
        if (tick == Clock::duration::zero()) {
            if (!service.Input()->WaitIdle(600000))
                std::abort();
        } else {
            next += tick;
            std::this_thread::sleep_until(next);
        }
    }
    return drain;
}

void PrintDrain(const char* path, const char* ours) {
    std::printf("| %s | %s | | | >= 3.5 files/s |\n", path, ours);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? std::string(argv[1]) + "/" : "/tmp/";
    char ours[160];

    const Drain counted = DrainBacklog(base, 2000, Clock::duration::zero());
    if (counted.files < 2000 || counted.polls == 0)
        std::snprintf(ours, sizeof ours, "0 files/s: %d of 2000 files came", counted.files);
    else
        std::snprintf(ours, sizeof ours, "%.2f files/s (%d files after the first in %d polls)",
                      (counted.files - 1) * kPollsPerSecond / counted.polls, counted.files - 1, counted.polls);
    PrintDrain("a backlog of 2,000 files of a watched folder, drained one poll after another: files a poll x 4", ours);

    const Drain timed = DrainBacklog(base, 200, kTick);
    if (timed.files < 200 || timed.seconds <= 0)
        std::snprintf(ours, sizeof ours, "0 files/s: %d of 200 files came", timed.files);
    else
        std::snprintf(ours, sizeof ours, "%.2f files/s (%d files after the first in %.1f s, %d polls)",
                      (timed.files - 1) / timed.seconds, timed.files - 1, timed.seconds, timed.polls);
    PrintDrain("a backlog of 200 files of a watched folder, polled every 250 ms: wall rate", ours);
    return 0;
}
