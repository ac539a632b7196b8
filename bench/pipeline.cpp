// Stories per second through the whole pipeline (read, parse, frames, wire file with its flush to
// disk, index entry, counters, status lines) into a real wire store in a temporary folder.
#include "BenchSupport.h"
#include "app/Halvor32Dlg.h"
#include "capture/WireService.h"
#include "platform/DialogView.h"
#include "platform/File.h"
#include "wirefile/WireFormat.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class QuietView : public platform::IDialogView {
public:
    void SetStatusText(const std::string&) override {}
    void ShowMessageBox(const std::string&, const std::string&) override {}
};

// Hands out one whole story per read.
class StoryService : public CWireService {
public:
    explicit StoryService(std::size_t length) : m_story(length, 'x') {
        SetEndMarkers("NNNN", nullptr, nullptr, true);
        for (std::size_t i = 0; i < length; i += 70)
            m_story[i] = '\n';
        m_story.replace(length - 4, 4, "NNNN");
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
    int ParseStory() override {
        std::memcpy(m_Header.szSlug, "Bench", 6);
        m_Header.cPriority = 'r';
        m_Header.cCategory = 'a';
        return 1;
    }

private:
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

private:
    static void Write(const std::string& path, const void* bytes, std::size_t count) {
        platform::File file;
        if (!file.Open(path, platform::File::WriteOnly | platform::File::Create | platform::File::Truncate, 0644) ||
            !file.Write(bytes, count))
            throw std::runtime_error("cannot write " + path);
    }

    benchsupport::BenchFolder m_folder;
};

void BM_StoriesIntoWireFile(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    TempStore store(4096, 2048);
    QuietView view;
    CHalvor32Dlg dlg(view);
    dlg.Startup().m_strWireFile = store.DataPath();
    if (!dlg.WireFile().Open(store.DataPath(), false, 2048) || !dlg.WireFile().CheckIndex()) {
        state.SkipWithError("the store did not open");
        return;
    }
    dlg.WireCounters().Start(dlg.WireFile().GetNextStoryNumber(), dlg.WireFile().GetWritePos(),
                             dlg.WireFile().GetFrameCount());
    StoryService service(length);

    for (auto _ : state)
        dlg.ProcessService(&service, false);

    if (dlg.Pipeline().m_nStoriesWritten != state.iterations())
        state.SkipWithError("a story was not stored");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(length));
    state.counters["stories/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// Wall-clock time: every story waits for its flush to disk.
BENCHMARK(BM_StoriesIntoWireFile)->Arg(500)->Arg(5000)->Arg(64000)->UseRealTime();

} // namespace
