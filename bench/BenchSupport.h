#pragma once
// Scaffolding shared by the benchmark programs, which link only the library and the benchmark.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"

namespace benchsupport {

// A station that shows nothing, for services measured on their own.
class QuietStation : public IServiceContext {
public:
    CStatusLog& StatusLog() override { return m_Log; }
    void ShowMessageBox(const std::string& /*text*/) override {}
    void SetLastChecked(const std::string& /*text*/) override {}
    const CaptureSettings& Settings() const override { return settings; }
    bool WireFileOpen() const override { return true; }

    CaptureSettings settings;

private:
    CStatusLog m_Log;
};

// A fresh folder under /tmp for one benchmark's files, removed with them when it goes. Without
// it there is nothing to measure, so a failure to make it ends the program.
class BenchFolder {
public:
    // base: the folder to make it in, ending in '/'; the disk under it is the one measured.
    explicit BenchFolder(const std::string& base = "/tmp/") {
        std::string pattern = base + "halvor-bench-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("halvor-bench: mkdtemp");
            std::abort();
        }
        m_path = pattern + "/";
    }
    ~BenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    const std::string& Path() const { return m_path; }  // ends in '/'
    std::string operator/(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

// One row of the table: our path and the operation underneath it, timed in the same run.
struct PairTimes {
    double oursUs = 0;    // median of ours, microseconds
    double anchorUs = 0;  // median of the anchor
};

inline double MedianUs(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// Times ours and the anchor alternately, in the order ours, anchor, anchor, ours, ..., so that a
// drift of the machine (page cache, disk, frequency) weighs on both alike. prepare(true) runs
// untimed before each of ours, prepare(false) before each anchor.
template <typename Prepare, typename Ours, typename Anchor>
PairTimes RunInterleaved(int rounds, Prepare prepare, Ours ours, Anchor anchor) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> oursUs, anchorUs;
    const auto timeOne = [&](bool isOurs) {
        prepare(isOurs);
        const auto start = Clock::now();
        if (isOurs)
            ours();
        else
            anchor();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        (isOurs ? oursUs : anchorUs).push_back(us);
    };
    for (int i = 0; i < rounds; ++i) {
        timeOne(i % 2 == 0);
        timeOne(i % 2 != 0);
    }
    return {MedianUs(oursUs), MedianUs(anchorUs)};
}

// A table row: "| path | ours | anchor | ratio | goal |". The ratio is time over time, or for a
// speed goal (bytes per second) the anchor's time over ours.
inline void PrintRow(const char* path, const PairTimes& t, bool speed, const char* goal) {
    const double ratio = speed ? t.anchorUs / t.oursUs : t.oursUs / t.anchorUs;
    std::printf("| %s | %.1f us | %.1f us | %.3g | %s |\n", path, t.oursUs, t.anchorUs, ratio, goal);
    std::fflush(stdout);
}

} // namespace benchsupport
