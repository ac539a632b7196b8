// The per-story costs of the filter rules (100 applicable OR rules of ten words each, none found:
// the longest walk a story can take) and of a story file with its list line, and the daily prune of
// a list at its line limit (one pass) and over it (two passes). Files live in a fresh /tmp folder.
// A story file's cost grows with the files beside it: a new name is first looked for under any case.
#include "BenchSupport.h"
#include "app/StoryFiles.h"
#include "app/StoryFilter.h"
#include "capture/WireService.h"
#include "foundation/StatusLog.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using benchsupport::BenchFolder;

void BM_ApplyStoryFilters(benchmark::State& state) {
    StoryFilters filters;
    for (int i = 0; i < kMaxFilters; ++i)
        filters[static_cast<std::size_t>(i)] =
            ParseStoryFilter("2,*,*,OR,ALPHA,BRAVO,CHARLIE,DELTA,ECHO,FOXTROT,GOLF,HOTEL,INDIA,JULIET");
    const std::string slug = "Weather for the tri-state";
    for (auto _ : state) {
        int orVerdict = 0, notVerdict = 0;
        ApplyStoryFilters(filters, 2, 'a', 'u', slug, orVerdict, notVerdict);
        benchmark::DoNotOptimize(orVerdict);
    }
}
BENCHMARK(BM_ApplyStoryFilters);

void BM_WriteStoryFileWithListLine(benchmark::State& state) {
    BenchFolder folder;
    CWireService service;
    CStatusLog log;
    service.m_nWireType = 2;
    service.m_bWriteStoriesToFiles = 1;
    service.m_bAddZoltHeader = 1;
    service.m_bCategoryInPath = 0;
    service.m_strStoriesPath = folder.Path();
    std::memcpy(service.m_Header.szSlug, "Weather", 7);
    service.m_Header.cCategory = 'a';
    service.m_Header.cPriority = 'u';
    const std::string text(4000, 'x');
    service.StoreStoryText(text.data(), static_cast<int>(text.size()));
    std::time_t t = 1772560000;
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteStoryFile(service, ++t, log));
}
BENCHMARK(BM_WriteStoryFileWithListLine);

void BM_PruneStoryList(benchmark::State& state) {
    BenchFolder folder;
    CWireService service;
    service.m_strStoriesPath = folder.Path();
    service.m_nMaxAgeInDays = 999;
    service.m_nMaxLinesInIdx = 10000;
    const std::time_t now = 1772560000;
    std::string list;
    for (long i = 0; i < state.range(0); ++i)
        list += "1,Weather." + std::to_string(i) + ".txt," + std::to_string(now - i) +
                ",Weather,03-03-2026,Flash,REUTERS,03-03-2026,,Affiliates,,,,,\r\n";
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(folder.Path() + "$wires.idx", std::ios::binary) << list;
        state.ResumeTiming();
        PruneStoryList(service, now);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(list.size()));
}
BENCHMARK(BM_PruneStoryList)->Arg(10000)->Arg(12000);

} // namespace
