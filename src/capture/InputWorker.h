#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// A thread of an input's own that runs the jobs the tick hands it, one after another, so nothing
// that may wait (a big folder, a hung mount, a server) ever runs on the tick. A job owns what it
// works on (it holds a share of it), so a close that cannot wait for a job stuck in a system call
// may leave the thread behind without pulling anything from under it.
class CInputWorker {
public:
    CInputWorker() = default;
    // Stops as Stop(0) would: a job still running is left to end by itself.
    ~CInputWorker();
    CInputWorker(const CInputWorker&) = delete;
    CInputWorker& operator=(const CInputWorker&) = delete;

    // Queues a job; the thread starts with the first. Ignored once stopped.
    void Post(std::function<void()> job);
    // A job waits or runs.
    bool Busy() const;
    // Waits at most waitMs until no job waits or runs; true when none does.
    bool WaitIdle(std::uint32_t waitMs);
    // Takes no more jobs, drops those not started, and waits at most waitMs for the one running.
    // True when the thread has ended; false when it was left behind, still in its job.
    bool Stop(std::uint32_t waitMs);

private:
    struct Shared {
        std::mutex lock;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<std::function<void()>> jobs;
        bool working = false;
        bool stop = false;
        bool ended = false;
    };
    static void Run(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> m_pShared = std::make_shared<Shared>();
    std::thread m_Thread;
};
