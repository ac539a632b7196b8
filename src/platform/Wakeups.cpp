/*
 * Counts wake-ups in an unnamed semaphore shared only by this process's threads, starting at zero.
 * WaitUntil turns the steady-clock time point into an absolute CLOCK_MONOTONIC timespec.
 */
#include "platform/Wakeups.h"

#include <cerrno>
#include <ctime>

namespace platform {

Wakeups::Wakeups() { ::sem_init(&m_Count, 0, 0); }

Wakeups::~Wakeups() { ::sem_destroy(&m_Count); }

void Wakeups::Post() { ::sem_post(&m_Count); }

bool Wakeups::WaitUntil(std::chrono::steady_clock::time_point until) {
    // The steady clock is the monotonic one.
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(until.time_since_epoch()).count();
    const timespec at{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
    for (;;) {
        if (::sem_clockwait(&m_Count, CLOCK_MONOTONIC, &at) == 0)
            return true;
        // A timeout or any other error reads as no wake-up taken.
        if (errno != EINTR)
            return false;
    }
}

} // namespace platform
