/*
 * Puts the clock seam in place: the system clock reads time(), CLOCK_MONOTONIC and nanosleep, and
 * the manual clock counts only what Advance adds. Clock() returns whichever clock the newest
 * ScopedClock installed. StoppableSleep waits on a condition variable on the system clock and in
 * short steps on any other.
 */
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <locale.h>
#include <time.h>

namespace platform {

std::time_t SystemClock::Now() const { return std::time(nullptr); }

std::uint64_t SystemClock::MonotonicMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds plus the milliseconds in the nanoseconds: 12 s and 345678901 ns give 12345 ms.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void SystemClock::SleepMs(std::uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal cuts nanosleep short and makes it write the time still left into ts, so the loop
    // sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0) {
    }
}

void ManualClock::Advance(std::uint64_t ms) {
    m_ms += ms;
    // Milliseconds under a second carry over: from 0, two calls of Advance(700) move m_now by 1
    // and leave 400.
    m_subSecondMs += ms;
    m_now += static_cast<std::time_t>(m_subSecondMs / 1000);
    m_subSecondMs %= 1000;
}

namespace {
SystemClock g_systemClock;
std::atomic<IClock*> g_clock{&g_systemClock};
} // namespace

IClock& Clock() { return *g_clock.load(std::memory_order_acquire); }

void StoppableSleep::Sleep(std::uint32_t ms) {
    // Compares addresses: only the real system clock can be waited on through the condition
    // variable, while a test clock must be moved through its own SleepMs.
    if (&Clock() == &g_systemClock) {
        std::unique_lock lock(m_Lock);
        m_Stopped.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bStopped.load(); });
        return;
    }
    // How often a test's clock looks for the end.
    constexpr std::uint32_t kStepMs = 50;
    while (ms > 0 && !m_bStopped.load()) {
        const std::uint32_t step = std::min(ms, kStepMs);
        Clock().SleepMs(step);
        ms -= step;
    }
}

void StoppableSleep::Stop() {
    // Under the lock, so a sleeper between its look at the flag and its wait cannot miss it.
    std::lock_guard lock(m_Lock);
    m_bStopped = true;
    m_Stopped.notify_all();
}

void StoppableSleep::Reset() { m_bStopped = false; }

// Each ScopedClock puts back the clock it found, so nested ones must end in reverse order.
ScopedClock::ScopedClock(IClock& clock) : m_previous(g_clock.exchange(&clock)) {}
ScopedClock::~ScopedClock() { g_clock.store(m_previous); }

std::tm LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies on that date.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

std::string FormatTimeC(const char* format, const std::tm& tm) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    char buffer[256];
    // strftime_l gives 0 when the result does not fit in 256 bytes, and that becomes an empty
    // string.
    std::size_t n = strftime_l(buffer, sizeof buffer, format, &tm, cLocale);
    return std::string(buffer, n);
}

} // namespace platform
