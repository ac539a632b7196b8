#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "capture/WireService.h"

namespace {

// Wire-like text (letters, digits, blanks, line ends) that holds none of the markers, so every byte
// goes through all three matchers.
std::string WireText(std::size_t size) {
    static const char alphabet[] = "ABCDEFGHIJKLMabcdefghijklmnopqrstuvwxyz0123456789 .,\r\n";
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    std::string text(size, ' ');
    for (char& ch : text)
        ch = alphabet[pick(random)];
    return text;
}

const std::string& Block() {
    static const std::string block = WireText(64 * 1024);
    return block;
}

void BM_AddCharThreeMarkers(benchmark::State& state) {
    CWireService service;
    service.SetEndMarkers("\r\nNNNN", "$STOP", "\x04", false);
    const std::string& block = Block();
    for (auto _ : state) {
        service.ResetStory();
        bool complete = false;
        for (char ch : block)
            complete |= service.AddChar(ch);
        benchmark::DoNotOptimize(complete);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_AddCharThreeMarkers);

// The floor: one library scan for a single end byte over the same bytes.
void BM_MemchrSameBytes(benchmark::State& state) {
    const std::string& block = Block();
    for (auto _ : state) {
        const void* hit = std::memchr(block.data(), '\x04', block.size());
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(block.size()));
}
BENCHMARK(BM_MemchrSameBytes);

} // namespace
