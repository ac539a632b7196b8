#pragma once
// Scaffolding shared by the benchmark programs, which link only the library and the benchmark.
#include "app/Halvor32Dlg.h"
#include "capture/WireService.h"
#include "platform/DialogView.h"
#include "platform/File.h"
#include "support/QuietStation.h"
#include "webfeeds/HtmlToStoryText.h"
#include "wirefile/WireFormat.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>


namespace benchsupport {

using testsupport::QuietStation;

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

// count small files named 000001.txt, 000002.txt, ... in folder (ending in '/'), as a feed leaves
// them, each holding `content`; false when one could not be written.
inline bool MakeSmallFiles(const std::string& folder, int count,
                           const std::string& content = "A file the station only looks at.\r\n") {
    char name[32];
    for (int i = 1; i <= count; ++i) {
        std::snprintf(name, sizeof name, "%06d.txt", i);
        platform::File file;
        if (!file.Open(folder + name, platform::File::WriteOnly | platform::File::Create | platform::File::Truncate, 0644) ||
            !file.Write(content.data(), content.size()))
            return false;
    }
    return true;
}

// A view that shows nothing: only the station's own work is timed.
class QuietView : public platform::IDialogView {
public:
    void SetStatusText(const std::string&) override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
};

// Hands out its text as one whole story per read, byte by byte through AddChar, cut by the end
// marker (a literal that outlives the service).
class TextStoryService : public CWireService {
public:
    TextStoryService(std::string text, const char* endMarker) : m_story(std::move(text)) {
        SetEndMarkers(endMarker, nullptr, nullptr, true);
    }
    bool ReadStory(const std::uint8_t** ppRaw, int* pnRaw) override {
        *ppRaw = reinterpret_cast<const std::uint8_t*>(m_story.data());
        *pnRaw = 0;
        for (char ch : m_story) {
            ++*pnRaw;
            if (AddChar(ch))
                return true;
        }
        return false;
    }

protected:
    std::string m_story;
};

// A new store: story 0 and its break, the index naming it.
class TempStore {
public:
    TempStore(std::uint32_t frames, int slots) {
        tagStoryHeader header;
        header.cPriority = 'z';
        header.cCategory = 'z';
        std::memcpy(header.szSlug, "Unknown", 8);
        std::memcpy(header.szExt, "EXT", 4);
        header.wVersion = 1;
        std::vector<std::uint8_t> data(std::size_t{frames} * kFrameSize, 0);
        data[kFrameTypeOffset] = kFrameTypeHeader;
        EncodeStoryHeader(header, data.data() + kFramePayloadOffset);
        data[kFrameSize + kFrameTypeOffset] = kFrameTypeBreak;
        SetFrameNumber(data.data() + kFrameSize, 1);
        std::vector<tagWireIndexEntry> index(static_cast<std::size_t>(slots));
        for (tagWireIndexEntry& entry : index)
            entry.SetEmpty();
        EncodeIndexEntry(header, index[0]);

        Write(DataPath(), data.data(), data.size());
        Write(m_folder / "WIRE.IDX", index.data(), index.size() * sizeof(tagWireIndexEntry));
    }
    std::string DataPath() const { return m_folder / "WIRE.DAT"; }
    // Opens the store on the dialog as start-up does: index checked, counters started.
    bool OpenOn(CHalvor32Dlg& dlg) const {
        dlg.Startup().m_strWireFile = DataPath();
        if (!dlg.WireFile().Open(DataPath(), false, dlg.Startup().m_nStoryCount) || !dlg.WireFile().CheckIndex())
            return false;
        dlg.WireCounters().Start(dlg.WireFile().GetNextStoryNumber(), dlg.WireFile().GetWritePos(),
                                 dlg.WireFile().GetFrameCount());
        return true;
    }

private:
    static void Write(const std::string& path, const void* bytes, std::size_t count) {
        platform::File file;
        if (!file.Open(path, platform::File::WriteOnly | platform::File::Create | platform::File::Truncate, 0644) ||
            !file.Write(bytes, count))
            throw std::runtime_error("cannot write " + path);
    }

    benchsupport::BenchFolder m_folder;
};

// HTML to story text on a copy of page per iteration, the page's size kept as page_bytes; the
// caller adds its own rate.
inline void TimeHtmlToStoryText(benchmark::State& state, const std::string& page) {
    AudioLinks audio;
    audio.audioPath = "C:\\Audio\\";
    audio.startDownload = [](const std::string&) {};
    for (auto _ : state) {
        std::string text = page;
        HtmlToStoryText(text, audio);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
}

// The lines of one long story as a wire sends them: 60 to 80 letters, digits, blanks and
// punctuation, each ended by CR LF; some begin with N, a few with NN or NNN, so an end marker
// "\r\nNNNN" gets further than its CR LF now and then, but none begins with NNNN: a story holds no
// end, so a feed of it never completes and stops scanning. The same seed gives the same text.
inline std::string WireLines(std::size_t size, std::uint32_t seed = 42) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789      .,-'\"";
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> letter(0, sizeof alphabet - 2);
    std::uniform_int_distribution<int> length(60, 80);
    std::uniform_int_distribution<int> opening(0, 19);
    std::string text;
    text.reserve(size + 100);
    while (text.size() < size) {
        const int start = opening(random);
        std::string line = start == 0 ? "NNN" : start == 1 ? "NN" : start < 5 ? "N" : "";
        for (int i = static_cast<int>(line.size()), n = length(random); i < n; ++i)
            line += alphabet[letter(random)];
        if (line.compare(0, 4, "NNNN") == 0)
            line[3] = '.';
        text += line + "\r\n";
    }
    text.resize(size);
    return text;
}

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
