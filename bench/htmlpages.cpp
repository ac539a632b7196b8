// HTML to story text on flat and nested pages and on nested bare divisions, of 30 KB to 3 MB. The
// time per byte (s_per_byte) stays the same from size to size when the time grows linearly with
// the page; bench/html_pages.sh prints it as table rows.
#include "BenchSupport.h"
#include "support/ShapedPages.h"

#include <benchmark/benchmark.h>
#include <string>

namespace {

void BM_HtmlToStoryTextShapedPage(benchmark::State& state) {
    const auto shape = static_cast<testsupport::PageShape>(state.range(0));
    const std::string page = testsupport::ShapedPage(static_cast<std::size_t>(state.range(1)), shape);
    benchsupport::TimeHtmlToStoryText(state, page);
    state.counters["s_per_byte"] = benchmark::Counter(static_cast<double>(page.size()),
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

BENCHMARK(BM_HtmlToStoryTextShapedPage)
    ->ArgNames({"shape", "size"})  // shape: flat, nested, bare divisions
    ->ArgsProduct({{0, 1, 2}, {30000, 300000, 1000000, 3000000}})
    ->Unit(benchmark::kMillisecond);

} // namespace
