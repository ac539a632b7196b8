// Every width of the quiet scan stops where the byte-by-byte scan stops and copies the same bytes;
// AddChars, which the bulk test checks against AddChar, runs the widest this processor has.
#include "capture/QuietScan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

class QuietScanTest : public testing::TestWithParam<QuietScan::Steps> {};

// A width this processor lacks is clamped to a narrower one by the scan, so it is skipped here
// rather than passed on the narrower one's account.
TEST_P(QuietScanTest, StepWidthCopiesWhatTheByteScanCopies) {
    const QuietScan::Steps steps = GetParam();
    if (steps > QuietScan::Widest())
        GTEST_SKIP() << "this processor lacks the width";
    std::mt19937 random(5);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    const std::string letters = std::string("ABN$\r\n\x04\x80", 8) + std::string(1, '\0');
    for (int round = 0; round < 20000; ++round) {
        QuietScan wide(steps), bytes(QuietScan::Steps::Bytes);
        std::string markers[QuietScan::kMaxMarkers];
        for (int k = 0, count = pick(0, QuietScan::kMaxMarkers); k < count; ++k) {
            for (int i = 0, length = pick(1, 4); i < length; ++i)
                markers[k] += letters[static_cast<std::size_t>(pick(0, 6))];
            wide.Add(markers[k].data(), static_cast<int>(markers[k].size()));
            bytes.Add(markers[k].data(), static_cast<int>(markers[k].size()));
        }
        // Mostly plain letters, so that runs get long enough for whole steps and pairs of them.
        std::string input(static_cast<std::size_t>(pick(0, 600)), 'x');
        const int rarity = pick(8, 400);
        for (char& ch : input)
            if (pick(0, rarity) == 0)
                ch = letters[static_cast<std::size_t>(pick(0, static_cast<int>(letters.size()) - 1))];
        const int n = static_cast<int>(input.size());
        std::string outWide(input.size() + 1, '#'), outBytes(input.size() + 1, '#');
        const auto* in = reinterpret_cast<const unsigned char*>(input.data());
        ASSERT_EQ(wide.CopyQuiet(in, n, outWide.data()), bytes.CopyQuiet(in, n, outBytes.data()))
            << static_cast<int>(steps) << " round " << round;
        ASSERT_EQ(outWide, outBytes) << static_cast<int>(steps) << " round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, QuietScanTest,
                         testing::Values(QuietScan::Steps::Sse2),
                         [](const testing::TestParamInfo<QuietScan::Steps>& info) {
                             return info.param == QuietScan::Steps::Sse2 ? "Sse2" : "Bytes";
                         });

} // namespace
