#pragma once
#include <cstdint>
#include <string>

namespace platform {

// Sends one state line ("READY=1", "WATCHDOG=1", "STOPPING=1") to the service manager's socket
// that NOTIFY_SOCKET names: a path, or "@name" for an abstract socket. Never waits: a full queue
// loses the line. False when the variable is unset or unusable, or the send fails.
bool SystemdNotify(const std::string& state);

// A program run by the service manager as a Type=notify service, in systemd's notify protocol:
// READY=1 once it runs, WATCHDOG=1 from its tick at half the interval WATCHDOG_USEC asks for (only
// when WATCHDOG_PID is unset or this process), STOPPING=1 once at its close. Without NOTIFY_SOCKET
// every call does nothing. The times are platform::Clock()'s.
class SystemdNotifier {
public:
    SystemdNotifier();

    void Ready();
    void Tick();
    void Stopping();
    // 0 when no watchdog was asked for.
    std::uint64_t WatchdogIntervalMs() const { return m_nWatchdogMs; }

private:
    std::uint64_t m_nWatchdogMs = 0;
    std::uint64_t m_nLastPingMs = 0;
    bool m_bStopping = false;
};

} // namespace platform
