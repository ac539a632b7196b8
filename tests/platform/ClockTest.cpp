#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform;

TEST(ClockTest, ManualClockStandsInForTheSystemClock) {
    ManualClock manual(MakeLocalTime(2013, 7, 4, 14, 5, 9), 5000);
    {
        ScopedClock scoped(manual);
        Clock().SleepMs(2500);
        EXPECT_EQ(Clock().MonotonicMs(), 7500u);
        EXPECT_EQ(FormatTimeC("%I:%M:%S %p  %m/%d/%Y  ", LocalTime(Clock().Now())), "02:05:11 PM  07/04/2013  ");
    }
    EXPECT_NE(&Clock(), &manual);
}

TEST(ClockTest, TimeFormatIgnoresTheEnvironmentLocale) {
    setlocale(LC_ALL, "");
    std::tm tm = LocalTime(MakeLocalTime(2020, 1, 2, 0, 30, 0));
    EXPECT_EQ(FormatTimeC("%I %p %b", tm), "12 AM Jan");
}

// A stop ends a pause at once, on the system clock as on a test's, and every later pause until the
// reset; a test's clock sleeps the pause as its SleepMs does.
TEST(ClockTest, AStopEndsAPauseAtOnceAndTheLaterOnesUntilTheReset) {
    StoppableSleep pauses;
    const auto before = std::chrono::steady_clock::now();
    std::thread sleeper([&] { pauses.Sleep(60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pauses.Stop();
    sleeper.join();
    pauses.Sleep(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_TRUE(pauses.Stopped());

    ManualClock manual(0, 1000);
    ScopedClock scoped(manual);
    pauses.Sleep(2000);
    EXPECT_EQ(manual.MonotonicMs(), 1000u);
    pauses.Reset();
    pauses.Sleep(2000);
    EXPECT_EQ(manual.MonotonicMs(), 3000u);
}
