/*
 * Checks two helpers: ClampInt bounds a value to an inclusive range, and GetTickCount64Wrap reads
 * milliseconds from the clock that ScopedClock installs for the test.
 */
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

TEST(GlobalsTest, TickCountFollowsTheMonotonicClockPast32Bits) {
    // The count starts 10 below 2^32, so the 20 ms advance crosses the 32-bit boundary. A count
    // kept in 32 bits would read 9 afterwards.
    platform::ManualClock clock(0, 0xFFFFFFFFull - 10);
    platform::ScopedClock scoped(clock);
    const std::uint64_t before = GetTickCount64Wrap();
    clock.Advance(20);
    EXPECT_EQ(before, 0xFFFFFFFFull - 10);
    EXPECT_EQ(GetTickCount64Wrap(), before + 20);
}

} // namespace
