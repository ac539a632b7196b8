#pragma once

namespace platform {

// A manual-reset event over an eventfd: set by one thread, reset or waited on by another, and
// pollable beside a descriptor (Fd()), which is how a reader thread learns it must stop.
class Event {
public:
    Event();
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // False when the system had no descriptor to spare; such an event is never set.
    bool IsValid() const { return m_fd >= 0; }
    void Set();
    void Reset();
    bool IsSet() const;
    // Waits until the event is set or timeoutMs passed (-1: no limit); true when it is set.
    bool Wait(int timeoutMs) const;
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

} // namespace platform
