// HTML to story text on flat and nested pages and on nested bare divisions, of 30 KB to 3 MB. The
// time per byte (s_per_byte) stays the same from size to size when the time grows linearly with
// the page; bench/html_pages.sh prints it as table rows.
#include "support/ShapedPages.h"
#include "webfeeds/HtmlToStoryText.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void BM_HtmlToStoryTextShapedPage(benchmark::State& state) {
    const auto shape = static_cast<testsupport::PageShape>(state.range(0));
    const std::string page = testsupport::ShapedPage(static_cast<std::size_t>(state.range(1)), shape);
    AudioLinks audio;
    audio.audioPath = "C:\\Audio\\";
    audio.startDownload = [](const std::string&) {};
    for (auto _ : state) {
        std::string text = page;
        HtmlToStoryText(text, audio);
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["page_bytes"] = static_cast<double>(page.size());
    state.counters["s_per_byte"] = benchmark::Counter(static_cast<double>(page.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

BENCHMARK(BM_HtmlToStoryTextShapedPage)
    ->ArgNames({"shape", "size"})  // shape: flat, nested, bare divisions
    ->ArgsProduct({{0, 1, 2}, {30000, 300000, 1000000, 3000000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
