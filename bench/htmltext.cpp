// HTML to story text on news pages of 100 KB and of 3.1 MB, the largest page the configurable
// reader takes: the time per byte stays the same, so the time grows linearly with the page.
#include "BenchSupport.h"
#include "support/NewsPage.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

// The whole page, and the story part alone, where every step finds work from start to end.
std::string Page(std::size_t size, bool storyOnly) {
    const std::string page = testsupport::NewsPage(size);
    if (!storyOnly)
        return page;
    const std::string start = "<div class=\"entry-content\">";
    const std::size_t from = page.find(start) + start.size();
    return page.substr(from, page.find("<footer class=\"entry-footer\">") - from);
}

void Convert(benchmark::State& state, bool storyOnly) {
    const std::string page = Page(static_cast<std::size_t>(state.range(0)), storyOnly);
    benchsupport::TimeHtmlToStoryText(state, page);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(page.size()));
}

void BM_HtmlToStoryTextWholePage(benchmark::State& state) { Convert(state, false); }
void BM_HtmlToStoryTextStoryPart(benchmark::State& state) { Convert(state, true); }

BENCHMARK(BM_HtmlToStoryTextWholePage)->Arg(100000)->Arg(3100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HtmlToStoryTextStoryPart)->Arg(100000)->Arg(3100000)->Unit(benchmark::kMillisecond);

} // namespace
