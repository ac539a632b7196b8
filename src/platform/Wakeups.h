#pragma once
#include <chrono>
#include <semaphore.h>

namespace platform {

// Wake-ups for threads that sleep until work comes, counted: Post adds one and costs a system call
// only when a thread sleeps; WaitUntil takes one, or sleeps until one comes or the time is up. A
// thread woken takes no lock of the waker's, so a hand-off costs the waker's call and the
// sleeper's alone.
class Wakeups {
public:
    Wakeups();
    ~Wakeups();
    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;

    void Post();
    // True when a wake-up was taken, false when the time was up first.
    bool WaitUntil(std::chrono::steady_clock::time_point until);

private:
    sem_t m_Count;
};

} // namespace platform
