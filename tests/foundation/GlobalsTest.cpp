#include "foundation/Globals.h"

#include "platform/Clock.h"

#include <climits>
#include <gtest/gtest.h>

namespace {

TEST(GlobalsTest, ClampIntLimitsToTheRange) {
    struct Case {
        int low, high, value, expected;
    };
    const Case cases[] = {
        {1, 12, 0, 1}, {1, 12, 1, 1}, {1, 12, 7, 7}, {1, 12, 12, 12}, {1, 12, 13, 12},
        {0, 59, INT_MIN, 0}, {0, 59, INT_MAX, 59}, {-5, -1, -3, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClampInt(c.low, c.high, c.value), c.expected) << c.low << ".." << c.high << " value " << c.value;
}

TEST(GlobalsTest, TickCountKeepsIncreasingAcrossThe32BitWrap) {
    TickWrapWords words;
    const std::pair<std::uint32_t, std::uint64_t> steps[] = {
        {5, 5},
        {0xFFFFFFF0u, 0xFFFFFFF0u},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},              // the same count is no wrap
        {0x00000000u, 0x100000000u},
        {0x00000010u, 0x100000010u},
        {0xFFFFFFFEu, 0x1FFFFFFFEu},
        {0x00000003u, 0x200000003u},             // a second wrap
    };
    for (const auto& [tick, expected] : steps)
        EXPECT_EQ(ExtendTickCount(tick, words), expected) << "tick " << tick;
    EXPECT_EQ(words.highWord, 2u);
    EXPECT_EQ(words.lastTick, 3u);
}

TEST(GlobalsTest, TickCountFollowsTheMonotonicClockPast32Bits) {
    platform::ManualClock clock(0, 0xFFFFFFFFull - 10);
    platform::ScopedClock scoped(clock);
    const std::uint64_t before = GetTickCount64Wrap();
    clock.Advance(20);
    EXPECT_EQ(before, 0xFFFFFFFFull - 10);
    EXPECT_EQ(GetTickCount64Wrap(), before + 20);
}

} // namespace
