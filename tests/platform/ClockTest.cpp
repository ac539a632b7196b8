#include "platform/Clock.h"

#include <gtest/gtest.h>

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
