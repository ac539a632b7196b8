#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A few threads that run the jobs of every worker of the station (watched folders, folder
// listings, file work on FTP servers), so a worker that has nothing to do costs no thread. The
// pool starts a thread only while a job waits: a job waits for a free thread at most a moment,
// then one more is started, so a job stuck in a system call (a hung mount, a stalled server)
// holds its own thread and its own worker's jobs, never the others'. A thread with nothing to do
// for a while ends.
class CWorkerPool {
public:
    struct Timing {
        // A job that waited this long for a free thread gets a new one.
        std::uint32_t growAfterMs = 50;
        // A thread that found nothing to do for this long ends.
        std::uint32_t retireAfterMs = 30000;
    };

    CWorkerPool();
    explicit CWorkerPool(Timing timing);
    // Jobs not started never run, and the threads end; a thread still in a job is left to end by
    // itself, and what it works on is the job's own.
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // The threads the pool has now, in a job or not.
    std::size_t Threads() const;
    // The threads in a job now: once every worker was stopped, the ones a stop left behind.
    std::size_t ThreadsInJobs() const;

private:
    friend class CPoolWorker;
    struct Owner;
    struct Queue;
    struct Shared;
    std::shared_ptr<Shared> m_pShared;
};

// A worker on a pool: its jobs run one after another in the order they were posted, each on
// whichever thread of the pool is free. Workers made with the same queue name share one queue:
// work that waits on one thing in turn anyway (the session of an FTP server) holds one thread
// between them, not one each. A job owns what it works on (it holds a share of it), so a stop that
// cannot wait for a job stuck in a system call may leave it behind without pulling anything from
// under it.
class CPoolWorker {
public:
    explicit CPoolWorker(CWorkerPool& pool, const std::string& queue = {});
    // Stops as Stop(0) would: a job still running is left to end by itself.
    ~CPoolWorker();
    CPoolWorker(const CPoolWorker&) = delete;
    CPoolWorker& operator=(const CPoolWorker&) = delete;

    // Queues a job. False when it will not run: the worker was stopped, the pool is gone, or the
    // pool has no thread and none can be started.
    bool Post(std::function<void()> job);
    // A job waits or runs.
    bool Busy() const;
    // Waits at most waitMs until no job waits or runs; true when none does.
    bool WaitIdle(std::uint32_t waitMs);
    // Takes no more jobs, drops those not started, and waits at most waitMs for the one running.
    // True when none runs any more; false when it was left behind, still in its job.
    bool Stop(std::uint32_t waitMs);

private:
    std::shared_ptr<CWorkerPool::Shared> m_pPool;
    std::shared_ptr<CWorkerPool::Queue> m_pQueue;
    std::shared_ptr<CWorkerPool::Owner> m_pOwner;
};
