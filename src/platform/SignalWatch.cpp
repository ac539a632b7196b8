/*
 * Turns SIGTERM, SIGINT and SIGHUP into reads from a signalfd. The constructor blocks them in the
 * calling thread and opens the descriptor. Wait polls and then reads one siginfo record, while
 * Pending only polls. If blocking fails, no descriptor is opened, so Wait answers 0 and Pending
 * false.
 */
#include "platform/SignalWatch.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {
sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

SignalWatch::SignalWatch() {
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = WatchedSignals();
    // Blocking comes before signalfd because a signal that is not blocked takes its normal
    // disposition instead of queuing for the descriptor.
    if (pthread_sigmask(SIG_BLOCK, &set, &m_previousMask) != 0)
        return;
    m_bMasked = true;
    m_fd = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

SignalWatch::~SignalWatch() {
    if (m_fd >= 0)
        close(m_fd);
    if (m_bMasked)
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
}

int SignalWatch::Wait(int timeoutMs) {
    if (m_fd < 0)
        return 0;
    pollfd p{m_fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0)
        return 0;
    signalfd_siginfo info{};
    // A short or failed read is reported as no signal.
    if (read(m_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
        return 0;
    return static_cast<int>(info.ssi_signo);
}

bool SignalWatch::Pending() const {
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int ready;
    do
        ready = poll(&p, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace platform
