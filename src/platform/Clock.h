#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace platform {

// Wall time and the monotonic tick behind one seam, so tests can step time instead of sleeping.
class IClock {
public:
    virtual ~IClock() = default;
    virtual std::time_t Now() const = 0;              // seconds since the epoch
    virtual std::uint64_t MonotonicMs() const = 0;    // never goes back
    virtual void SleepMs(std::uint32_t ms) = 0;
};

class SystemClock : public IClock {
public:
    std::time_t Now() const override;
    std::uint64_t MonotonicMs() const override;
    void SleepMs(std::uint32_t ms) override;
};

// A clock that moves only when told to; SleepMs advances it. Threads of the code under test may
// read it while the test's thread moves it.
class ManualClock : public IClock {
public:
    explicit ManualClock(std::time_t now = 0, std::uint64_t ms = 1000) : m_now(now), m_ms(ms) {}
    std::time_t Now() const override { return m_now.load(); }
    std::uint64_t MonotonicMs() const override { return m_ms.load(); }
    void SleepMs(std::uint32_t ms) override { Advance(ms); }
    void Set(std::time_t now) { m_now = now; }
    void Advance(std::uint64_t ms);
private:
    std::atomic<std::time_t> m_now;
    std::atomic<std::uint64_t> m_ms;
    std::uint64_t m_subSecondMs = 0;  // only Advance, on one thread at a time
};

// The clock everything uses; the system clock unless a test put another in place.
IClock& Clock();

class ScopedClock {
public:
    explicit ScopedClock(IClock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;
private:
    IClock* m_previous;
};

// Pauses on the clock that another thread can end at once (a close request). On the system clock
// a pause is one wait, not a wake-up every few milliseconds; a test's clock sleeps it in short
// steps, as its SleepMs decides, looking for the end between them.
class StoppableSleep {
public:
    // Sleeps ms, or until Stop.
    void Sleep(std::uint32_t ms);
    // Ends every pause now, and the later ones at once, until Reset.
    void Stop();
    void Reset();
    bool Stopped() const { return m_bStopped.load(); }

private:
    std::atomic<bool> m_bStopped{false};
    std::mutex m_Lock;
    std::condition_variable m_Stopped;
};

// Local time of t (localtime_r).
std::tm LocalTime(std::time_t t);

// The seconds-since-epoch of a local calendar time (mktime with DST left to the system).
std::time_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);

// strftime in the C locale, whatever the environment says.
std::string FormatTimeC(const char* format, const std::tm& tm);

} // namespace platform
