/*
 * Treats a nonblocking eventfd counter as a manual-reset event. Set adds one, Reset reads the
 * counter back to zero, and waiters poll for readability, which lasts while the counter is above
 * zero.
 */
#include "platform/Event.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

Event::Event() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Event::~Event() {
    if (m_fd >= 0)
        close(m_fd);
}

void Event::Set() {
    if (m_fd < 0)
        return;
    const std::uint64_t one = 1;
    // EAGAIN means the counter is already far above zero: the event is set either way.
    while (write(m_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void Event::Reset() {
    if (m_fd < 0)
        return;
    std::uint64_t count = 0;
    // The descriptor is nonblocking, so reading a counter that is already zero fails with EAGAIN
    // and leaves the event unset.
    while (read(m_fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

bool Event::IsSet() const { return Wait(0); }

bool Event::Wait(int timeoutMs) const {
    if (m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & POLLIN);
}

} // namespace platform
