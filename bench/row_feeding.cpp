// Feeding a story buffer with three end markers, AddChars and AddChar a byte at a time, against a
// memcpy of the same bytes into the same buffer. The input is CR LF wire lines, so the quiet scan
// stops at every line end, where "\r\nNNNN" may begin, as it does on a real wire. Before timing,
// both ways of feeding go over a larger input with the markers dropped in and must cut the same
// stories.
#include "BenchSupport.h"
#include "capture/WireService.h"

#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

constexpr const char* kMarkers[3] = {"\r\nNNNN", "$STOP", "\x04"};

void UseMarkers(CWireService& service) {
    service.SetEndMarkers(kMarkers[0], kMarkers[1], kMarkers[2], false);
    service.ResetStory();
}

// The text with markers, zero bytes and partial markers dropped in, fed both ways.
void CheckSameStories(std::size_t size) {
    std::string input = benchsupport::WireLines(size, 7);
    std::mt19937 random(11);
    std::uniform_int_distribution<std::size_t> at(0, size - 8);
    for (std::size_t i = 0; i < size / 2000; ++i) {
        const char* pieces[] = {"\r\nNNNN", "$STOP", "\x04", "\r\nNN", "$ST", "\0"};
        const char* piece = pieces[i % 6];
        input.replace(at(random), std::max<std::size_t>(std::strlen(piece), 1), piece, std::max<std::size_t>(std::strlen(piece), 1));
    }
    CWireService bulk, single;
    UseMarkers(bulk);
    UseMarkers(single);
    std::size_t pos = 0;
    std::size_t stories = 0;
    while (pos < input.size()) {
        const int piece = static_cast<int>(std::min<std::size_t>(input.size() - pos, 1 << 20));
        const int taken = bulk.AddChars(input.data() + pos, piece);
        int expected = 0;
        bool complete = false;
        while (!complete && expected < piece)
            complete = single.AddChar(input[pos + static_cast<std::size_t>(expected++)]);
        if (taken != expected || bulk.m_nStoryLength != single.m_nStoryLength ||
            std::memcmp(bulk.m_szStory.get(), single.m_szStory.get(), static_cast<std::size_t>(single.m_nStoryLength)) != 0) {
            std::fprintf(stderr, "row_feeding: AddChars and AddChar differ at byte %zu\n", pos);
            std::abort();
        }
        pos += static_cast<std::size_t>(taken);
        if (complete) {
            ++stories;
            bulk.ResetStory();
            single.ResetStory();
        }
    }
    std::fprintf(stderr, "row_feeding: %zu MiB fed both ways, %zu stories alike\n", size >> 20, stories);
}

} // namespace

int main() {
    CheckSameStories(64u << 20);

    const std::string text = benchsupport::WireLines(256 * 1024);
    const int size = static_cast<int>(text.size());
    CWireService service;
    UseMarkers(service);
    const auto none = [](bool) {};
    const auto anchor = [&] {
        std::memcpy(service.m_szStory.get(), text.data(), text.size());
        benchmark::DoNotOptimize(service.m_szStory.get());
        benchmark::ClobberMemory();
    };
    const benchsupport::PairTimes bulk = benchsupport::RunInterleaved(
        2000, none,
        [&] {
            service.ResetStory();
            for (int done = 0; done < size;)
                done += service.AddChars(text.data() + done, size - done);
            benchmark::DoNotOptimize(service.m_nStoryLength);
        },
        anchor);
    // A memcpy of 256 KiB runs from the cache while the scan stops at every line end: wire lines go
    // through at about a fiftieth of its speed, and at half that something has gone wrong.
    benchsupport::PrintRow("feeding 256 KiB of CR LF wire lines through AddChars, 3 end markers (vs memcpy)", bulk, true,
                           ">= 0.01");
    const benchsupport::PairTimes single = benchsupport::RunInterleaved(
        200, none,
        [&] {
            service.ResetStory();
            for (char ch : text)
                service.AddChar(ch);
            benchmark::DoNotOptimize(service.m_nStoryLength);
        },
        anchor);
    benchsupport::PrintRow("feeding 256 KiB of CR LF wire lines a byte at a time through AddChar (vs memcpy)", single, true, "");
    return 0;
}
