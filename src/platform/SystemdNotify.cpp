/*
 * Sends systemd notify datagrams to the socket that NOTIFY_SOCKET names. SystemdNotifier reads the
 * watchdog interval once at construction. Ready starts the ping clock, Tick sends WATCHDOG=1 at
 * most once per half interval, and Stopping sends STOPPING=1 once, after which Tick stays silent.
 */
#include "platform/SystemdNotify.h"

#include "platform/Clock.h"
#include "platform/HostName.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

bool SystemdNotify(const std::string& state) {
    const char* variable = std::getenv("NOTIFY_SOCKET");
    if (variable == nullptr)
        return false;
    const std::string name = variable;
    // A name must be an absolute path or an abstract "@name" with at least one character after its
    // first.
    if (name.size() < 2 || (name.front() != '/' && name.front() != '@'))
        return false;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path needs its terminating zero; an abstract name starts with one and has none.
    const bool abstract = name.front() == '@';
    // A path of 107 bytes fits the 108 of sun_path with its zero; an abstract name may use all
    // 108.
    if (name.size() + (abstract ? 0 : 1) > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (abstract)
        address.sun_path[0] = '\0';
    // An abstract name is measured by this length alone, so it leaves out a trailing zero that
    // would otherwise become part of the name.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));

    // A fresh datagram socket for each line, closed right after the send.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    // A short send counts as failure.
    return sent == static_cast<ssize_t>(state.size());
}

SystemdNotifier::SystemdNotifier() {
    const char* interval = std::getenv("WATCHDOG_USEC");
    const char* pid = std::getenv("WATCHDOG_PID");
    // A WATCHDOG_PID naming another process means the watchdog is not ours, and the interval stays
    // 0.
    if (interval == nullptr || (pid != nullptr && std::strtoul(pid, nullptr, 10) != CurrentProcessId()))
        return;
    char* end = nullptr;
    const unsigned long long microseconds = std::strtoull(interval, &end, 10);
    // Only a number with nothing after it is taken. 30000000 µs gives 30000 ms; anything under
    // 1000 µs gives 0, which means no watchdog.
    if (end != interval && *end == '\0')
        m_nWatchdogMs = microseconds / 1000;
}

void SystemdNotifier::Ready() {
    // The first watchdog ping then comes half an interval after READY=1.
    m_nLastPingMs = Clock().MonotonicMs();
    SystemdNotify("READY=1");
}

void SystemdNotifier::Tick() {
    if (m_nWatchdogMs == 0 || m_bStopping)
        return;
    // Twice per interval, as the service manager advises: one late tick is no missed ping.
    const std::uint64_t now = Clock().MonotonicMs();
    // With a 30000 ms interval, a ping goes out once 15000 ms or more have passed since the last
    // one.
    if (now - m_nLastPingMs < m_nWatchdogMs / 2)
        return;
    m_nLastPingMs = now;
    SystemdNotify("WATCHDOG=1");
}

void SystemdNotifier::Stopping() {
    // Calls after the first send nothing.
    if (m_bStopping)
        return;
    m_bStopping = true;
    SystemdNotify("STOPPING=1");
}

} // namespace platform
