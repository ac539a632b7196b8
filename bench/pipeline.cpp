// Stories per second through the whole pipeline (read, parse, frames, wire file with its flush to
// disk, index entry, counters, status lines) into a real wire store in a temporary folder.
#include "BenchSupport.h"
#include "app/Halvor32Dlg.h"
#include "capture/WireService.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

// Stories of `length` bytes in lines of 70, ended by NNNN.
class StoryService : public benchsupport::TextStoryService {
public:
    explicit StoryService(std::size_t length) : TextStoryService(Story(length), "NNNN") {}
    int ParseStory() override {
        std::memcpy(m_Header.szSlug, "Bench", 6);
        m_Header.cPriority = 'r';
        m_Header.cCategory = 'a';
        return 1;
    }

private:
    static std::string Story(std::size_t length) {
        std::string story(length, 'x');
        for (std::size_t i = 0; i < length; i += 70)
            story[i] = '\n';
        story.replace(length - 4, 4, "NNNN");
        return story;
    }
};

void BM_StoriesIntoWireFile(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    benchsupport::TempStore store(4096, 2048);
    benchsupport::QuietView view;
    CHalvor32Dlg dlg(view);
    if (!store.OpenOn(dlg)) {
        state.SkipWithError("the store did not open");
        return;
    }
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
