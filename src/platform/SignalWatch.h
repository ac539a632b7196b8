#pragma once
#include <signal.h>

namespace platform {

// SIGTERM, SIGINT and SIGHUP as readable events (a signalfd) instead of handlers, so the station
// closes from its own loop. The three signals are blocked in the creating thread, which must
// create the watch before starting any other: threads inherit the block, and a thread without it
// would take the default action (termination). SIGPIPE is ignored for the process' lifetime: a
// console reader that went away must not end capture.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();  // closes the descriptor and restores the thread's previous mask
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    // The next pending signal's number; 0 when none arrives within timeoutMs (0: do not wait).
    int Wait(int timeoutMs);
    // A signal waits to be taken by Wait; it stays waiting.
    bool Pending() const;

private:
    int m_fd = -1;
    bool m_bMasked = false;
    sigset_t m_previousMask{};
};

} // namespace platform
