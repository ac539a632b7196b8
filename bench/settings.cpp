// Start-up reads every setting through GetIniString with write-back; these show what that costs.
#include "BenchSupport.h"
#include "foundation/Settings.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// 30 sections of 100 keys give 3,000 keys. With 5,000 reads the index wraps, so keys 0 to 1,999
// are read twice per iteration.
constexpr int kSections = 30;
constexpr int kKeysPerSection = 100;  // 3,000 keys
constexpr int kReads = 5000;

// A station folder whose settings file sits in "halvfeed/halvfeed.ini", found by the upper-case
// path text the station uses.
class BenchStation {
public:
    // m_folder is declared before m_iniPath, so it is built first. This initialiser depends on
    // that order.
    BenchStation() : m_iniPath(m_folder / "HALVFEED\\HALVFEED.INI") { fs::create_directories(m_folder / "halvfeed"); }
    BenchStation(const BenchStation&) = delete;
    BenchStation& operator=(const BenchStation&) = delete;

    // Binary mode keeps the CRLF line ends as given. trunc replaces whatever the file held before.
    void WriteSettings(const std::string& bytes) const {
        std::ofstream(m_folder / "halvfeed/halvfeed.ini", std::ios::binary | std::ios::trunc) << bytes;
    }
    // With the file gone, the next GetIniString finds no key and falls back to its default.
    void RemoveSettings() const { fs::remove(m_folder / "halvfeed/halvfeed.ini"); }
    const std::string& IniPath() const { return m_iniPath; }

private:
    benchsupport::BenchFolder m_folder;
    std::string m_iniPath;
};

// Sections count from 1, so s = 0 gives "Service1".
std::string SectionName(int s) { return "Service" + std::to_string(s + 1); }
std::string KeyName(int k) { return "Setting Number " + std::to_string(k); }

void BM_ForcedReadsOf3000KeyFile(benchmark::State& state) {
    BenchStation station;
    std::string bytes;
    for (int s = 0; s < kSections; ++s) {
        bytes += "[" + SectionName(s) + "]\r\n";
        for (int k = 0; k < kKeysPerSection; ++k)
            bytes += KeyName(k) + "=value of setting " + std::to_string(k) + "\r\n";
    }
    station.WriteSettings(bytes);
    for (auto _ : state) {
        for (int i = 0; i < kReads; ++i) {
            // Example: i = 4321 gives n = 1321, which reads section Service14 (1321 / 100 = 13,
            // plus 1) and key "Setting Number 21".
            const int n = i % (kSections * kKeysPerSection);
            // Every key requested was written above, so each call finds its key rather than the
            // default.
            benchmark::DoNotOptimize(GetIniString(SectionName(n / kKeysPerSection), KeyName(n % kKeysPerSection),
                                                  "default", station.IniPath(), true));
        }
    }
    state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_ForcedReadsOf3000KeyFile)->Unit(benchmark::kMillisecond);

// A first start: every read misses and appends its key, each one written through to disk.
void BM_FirstStartFillsEmptyFile(benchmark::State& state) {
    BenchStation station;
    const int keys = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Removing the file is kept out of the timing, so each timed pass starts from no settings
        // file.
        state.PauseTiming();
        station.RemoveSettings();
        state.ResumeTiming();
        for (int n = 0; n < keys; ++n)
            benchmark::DoNotOptimize(GetIniString(SectionName(n / kKeysPerSection), KeyName(n % kKeysPerSection),
                                                  "default", station.IniPath(), true));
    }
    state.SetItemsProcessed(state.iterations() * keys);
}
// Exactly one iteration runs per argument: 300 keys or 3,000 keys, each written through to disk.
BENCHMARK(BM_FirstStartFillsEmptyFile)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
