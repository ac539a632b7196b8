/*
 * Waits with poll on a monotonic periodic timerfd and, when the watch is valid, on the signal
 * watch's descriptor. Signals are served before ticks, and ended() is asked again only after each
 * wake.
 */
#include "platform/TickLoop.h"

#include "platform/SignalWatch.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

namespace {

class PeriodicTimer {
public:
    explicit PeriodicTimer(int periodMs) : m_fd(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
        if (m_fd < 0)
            return;
        itimerspec spec{};
        spec.it_interval.tv_sec = periodMs / 1000;
        // Splits the period into seconds and nanoseconds, e.g. periodMs 1500 gives 1 s and
        // 500000000 ns.
        spec.it_interval.tv_nsec = static_cast<long>(periodMs % 1000) * 1000000L;
        // The first expiry comes one period after arming, because a zero it_value would leave the
        // timer disarmed.
        spec.it_value = spec.it_interval;
        if (timerfd_settime(m_fd, 0, &spec, nullptr) != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~PeriodicTimer() {
        if (m_fd >= 0)
            close(m_fd);
    }
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    int Fd() const { return m_fd; }
    // Takes the expirations so far; true when there was at least one.
    bool Expired() {
        std::uint64_t count = 0;
        // The read hands back and resets the count of expirations since the last read, so three
        // missed periods give a count of 3 but only one onTick.
        return read(m_fd, &count, sizeof count) == static_cast<ssize_t>(sizeof count) && count > 0;
    }

private:
    int m_fd;
};

} // namespace

bool RunTickLoop(SignalWatch& signals, int periodMs, const std::function<void()>& onTick,
                 const std::function<void(int signalNumber)>& onSignal, const std::function<bool()>& ended) {
    PeriodicTimer timer(periodMs);
    if (timer.Fd() < 0)
        return false;
    while (!ended()) {
        pollfd fds[2] = {{timer.Fd(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
        // With no valid watch only the timer entry is polled, and a timeout of -1 waits with no
        // limit.
        const int ready = poll(fds, signals.IsValid() ? 2 : 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A close waits for no tick.
        if (signals.IsValid() && (fds[1].revents & POLLIN) != 0) {
            if (const int signalNumber = signals.Wait(0))
                onSignal(signalNumber);
            // The timer check is skipped this round, but the timer stays readable, so a due tick
            // is seen at the next poll.
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0 && timer.Expired())
            onTick();
    }
    return true;
}

} // namespace platform
