#pragma once
// Time that runs a given number of times faster than the wall's, for the long waits of network
// clients: at 1000 a 30 s time-out passes in 30 ms, yet the client and its server still run on
// their own, unlike with a clock that moves only when told.
#include "platform/Clock.h"

#include <chrono>
#include <cstdint>
#include <ctime>

namespace testsupport {

class FastClock : public platform::IClock {
public:
    explicit FastClock(std::uint64_t factor) : m_factor(factor) {}
    std::time_t Now() const override { return std::time(nullptr); }
    std::uint64_t MonotonicMs() const override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) *
               m_factor;
    }
    void SleepMs(std::uint32_t) override {}

private:
    std::uint64_t m_factor;
};

} // namespace testsupport
