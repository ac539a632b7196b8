#pragma once
// Time that runs as the wall's and jumps forward by every sleep it is asked for, so paced network
// work runs without waiting while the network clients' own time-outs keep their real length.
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace testsupport {

class SkipClock : public platform::IClock {
public:
    std::time_t Now() const override { return std::time(nullptr) + static_cast<std::time_t>(m_skippedMs / 1000); }
    std::uint64_t MonotonicMs() const override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) +
               m_skippedMs;
    }
    void SleepMs(std::uint32_t ms) override {
        m_skippedMs += ms;
        m_sleptMs += ms;
    }
    void Skip(std::uint64_t ms) { m_skippedMs += ms; }
    // All the time skipped, by sleeps and skips.
    std::uint64_t SkippedMs() const { return m_skippedMs; }
    // What the code under test asked to sleep, in all.
    std::uint64_t SleptMs() const { return m_sleptMs; }

private:
    std::atomic<std::uint64_t> m_skippedMs{0};
    std::atomic<std::uint64_t> m_sleptMs{0};
};

} // namespace testsupport
