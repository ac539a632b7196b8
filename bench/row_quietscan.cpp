// Feeding CR LF wire text through AddChars with each width of the quiet scan, each against the next
// narrower one (the narrowest against the plain byte loop) in the same run: a width stays only
// while its row meets the goal. Every line end is the start of "\r\nNNNN", so the scan stops at
// each one, as it does on a real wire.
#include "BenchSupport.h"
#include "capture/QuietScan.h"
#include "capture/WireService.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

using Steps = QuietScan::Steps;

struct Width {
    Steps steps;
    const char* name;
};

} // namespace

int main() {
    const std::string text = benchsupport::WireLines(256 * 1024);
    const int size = static_cast<int>(text.size());
    CWireService service;
    const auto none = [](bool) {};
    const auto feed = [&](Steps steps) {
        return [&service, &text, size, steps] {
            service.ResetStory();
            for (int done = 0; done < size;)
                done += service.AddChars(text.data() + done, size - done, steps);
            benchmark::DoNotOptimize(service.m_nStoryLength);
        };
    };
    const Width widths[] = {{Steps::Bytes, "the byte loop"},
#if defined(__x86_64__)
                            {Steps::Sse2, "SSE2"},
#endif
    };
    const struct {
        const char* name;
        const char* markers[3];
    } sets[] = {{"\"\\r\\nNNNN\"", {"\r\nNNNN", nullptr, nullptr}}, {"3 end markers", {"\r\nNNNN", "$STOP", "\x04"}}};
    for (const auto& set : sets) {
        service.SetEndMarkers(set.markers[0], set.markers[1], set.markers[2], false);
        for (std::size_t w = 1; w < std::size(widths); ++w) {
            if (widths[w].steps > QuietScan::Widest()) {
                std::fprintf(stderr, "row_quietscan: this processor has no %s\n", widths[w].name);
                continue;
            }
            const benchsupport::PairTimes t =
                benchsupport::RunInterleaved(2000, none, feed(widths[w].steps), feed(widths[w - 1].steps));
            const std::string path = std::string("feeding 256 KiB of CR LF wire lines through AddChars, ") + set.name +
                                     ", " + widths[w].name + " steps (vs " + widths[w - 1].name + ")";
            benchsupport::PrintRow(path.c_str(), t, true, ">= 1.3");
        }
    }
    return 0;
}
