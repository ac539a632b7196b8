#include "foundation/WorkerPool.h"

#include "platform/Wakeups.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;
} // namespace

// What follows is under the pool's lock, but a job's run, which only its thread touches.

struct CWorkerPool::Owner {
    std::size_t pending = 0;  // jobs queued or running
    bool running = false;
    bool stopped = false;
};

struct CWorkerPool::Queue {
    struct Job {
        std::shared_ptr<Owner> owner;
        std::function<void()> run;
    };
    std::deque<Job> jobs;
    bool running = false;  // one of its jobs runs
    bool ready = false;    // in the pool's ready list
    Clock::time_point readySince;
};

struct CWorkerPool::Shared : std::enable_shared_from_this<Shared> {
    struct Thread {
        std::thread thread;
        bool inJob = false;
    };

    explicit Shared(Timing t) : timing(t) {}

    // A thread more, counted free from now; false when none could be started.
    bool Start();
    void MakeReady(const std::shared_ptr<Queue>& queue);
    void Unready(Queue& queue);
    // Runs the next job of the oldest ready queue, unlocked meanwhile.
    void RunNext(std::unique_lock<std::mutex>& lock);
    static void Serve(const std::shared_ptr<Shared>& self);

    const Timing timing;
    std::mutex lock;
    platform::Wakeups work;        // threads sleep here, without the lock, until jobs come
    // Sleeps until a job may have come or the time is up; the lock is let go meanwhile.
    void Sleep(std::unique_lock<std::mutex>& held, Clock::time_point until);
    std::condition_variable idle;  // workers wait here for their jobs to end
    std::deque<std::shared_ptr<Queue>> ready;  // queues with a job to run and none running, oldest first
    std::map<std::string, std::weak_ptr<Queue>> named;
    std::map<std::thread::id, Thread> threads;
    std::vector<std::thread> retired;  // ended for want of work, to be joined
    std::size_t free = 0;    // threads not in a job, started or starting
    std::size_t inJobs = 0;
    bool closed = false;
};

bool CWorkerPool::Shared::Start() {
    // Threads that ended for want of work are gone or nearly: nothing of them waits on the lock.
    for (std::thread& ended : retired)
        ended.join();
    retired.clear();
    try {
        std::thread thread(&Shared::Serve, shared_from_this());
        const std::thread::id id = thread.get_id();
        threads.emplace(id, Thread{std::move(thread), false});
    } catch (const std::system_error&) {
        return false;
    }
    ++free;
    return true;
}

void CWorkerPool::Shared::MakeReady(const std::shared_ptr<Queue>& queue) {
    queue->ready = true;
    queue->readySince = Clock::now();
    ready.push_back(queue);
}

void CWorkerPool::Shared::Unready(Queue& queue) {
    if (!queue.ready || !queue.jobs.empty())
        return;
    queue.ready = false;
    ready.erase(std::find_if(ready.begin(), ready.end(), [&](const auto& q) { return q.get() == &queue; }));
}

void CWorkerPool::Shared::RunNext(std::unique_lock<std::mutex>& lock) {
    const std::shared_ptr<Queue> queue = std::move(ready.front());
    ready.pop_front();
    queue->ready = false;
    Queue::Job job = std::move(queue->jobs.front());
    queue->jobs.pop_front();
    queue->running = true;
    job.owner->running = true;
    Thread& me = threads.at(std::this_thread::get_id());
    me.inJob = true;
    --free;
    ++inJobs;
    // The last free thread took a job that waited for it beside others in theirs, or left jobs
    // waiting: a thread more watches in its place, so the jobs after it wait no more.
    if (free == 0 && (inJobs > 1 || !ready.empty()))
        Start();

    lock.unlock();
    job.run();
    job.run = nullptr;  // what the job held goes before the lock is taken again
    lock.lock();

    job.owner->running = false;
    --job.owner->pending;
    queue->running = false;
    if (!queue->jobs.empty() && !closed)
        MakeReady(queue);
    ++free;
    --inJobs;
    // At a close the pool has let go of this thread.
    if (!closed)
        me.inJob = false;
    idle.notify_all();
}

void CWorkerPool::Shared::Sleep(std::unique_lock<std::mutex>& held, Clock::time_point until) {
    held.unlock();
    work.WaitUntil(until);
    held.lock();
}

void CWorkerPool::Shared::Serve(const std::shared_ptr<Shared>& self) {
    Shared& s = *self;
    const Milliseconds grow(s.timing.growAfterMs);
    const Milliseconds retire(s.timing.retireAfterMs);
    std::unique_lock lock(s.lock);
    Clock::time_point idleSince = Clock::now();
    while (!s.closed) {
        const Clock::time_point now = Clock::now();
        // The last free thread holds back while others are in jobs, which may end in a moment:
        // only a job that waited that long takes it.
        if (!s.ready.empty()) {
            const Clock::time_point due = s.ready.front()->readySince + grow;
            if (s.free > 1 || s.inJobs == 0 || now >= due) {
                s.RunNext(lock);
                idleSince = Clock::now();
            } else {
                s.Sleep(lock, due);
            }
            continue;
        }
        if (now >= idleSince + retire) {
            if (s.free == 1 && s.inJobs > 0) {
                // The watch stays.
                idleSince = now;
                continue;
            }
            const auto me = s.threads.find(std::this_thread::get_id());
            s.retired.push_back(std::move(me->second.thread));
            s.threads.erase(me);
            --s.free;
            return;
        }
        s.Sleep(lock, idleSince + retire);
    }
}

CWorkerPool::CWorkerPool() : CWorkerPool(Timing{}) {}

CWorkerPool::CWorkerPool(Timing timing) : m_pShared(std::make_shared<Shared>(timing)) {}

CWorkerPool::~CWorkerPool() {
    std::vector<std::thread> ending;
    std::deque<std::shared_ptr<Queue>> ready;
    {
        std::lock_guard lock(m_pShared->lock);
        m_pShared->closed = true;
        ready.swap(m_pShared->ready);
        for (const std::shared_ptr<Queue>& queue : ready)
            queue->ready = false;
        for (auto& [id, thread] : m_pShared->threads) {
            // A thread in a job ends when its job does; the job owns what it works on.
            if (thread.inJob)
                thread.thread.detach();
            else
                ending.push_back(std::move(thread.thread));
        }
        m_pShared->threads.clear();
        for (std::thread& ended : m_pShared->retired)
            ending.push_back(std::move(ended));
        m_pShared->retired.clear();
        for (std::size_t thread = 0; thread < ending.size(); ++thread)
            m_pShared->work.Post();
        m_pShared->idle.notify_all();
    }
    for (std::thread& thread : ending)
        thread.join();
}

std::size_t CWorkerPool::Threads() const {
    std::lock_guard lock(m_pShared->lock);
    return m_pShared->threads.size();
}

std::size_t CWorkerPool::ThreadsInJobs() const {
    std::lock_guard lock(m_pShared->lock);
    return m_pShared->inJobs;
}

CPoolWorker::CPoolWorker(CWorkerPool& pool, const std::string& queue)
    : m_pPool(pool.m_pShared), m_pOwner(std::make_shared<CWorkerPool::Owner>()) {
    if (queue.empty()) {
        m_pQueue = std::make_shared<CWorkerPool::Queue>();
        return;
    }
    std::lock_guard lock(m_pPool->lock);
    std::erase_if(m_pPool->named, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<CWorkerPool::Queue>& shared = m_pPool->named[queue];
    m_pQueue = shared.lock();
    if (!m_pQueue) {
        m_pQueue = std::make_shared<CWorkerPool::Queue>();
        shared = m_pQueue;
    }
}

CPoolWorker::~CPoolWorker() { Stop(0); }

bool CPoolWorker::Post(std::function<void()> job) {
    std::function<void()> unrun;  // goes after the lock
    std::unique_lock lock(m_pPool->lock);
    CWorkerPool::Shared& pool = *m_pPool;
    if (pool.closed || m_pOwner->stopped) {
        unrun = std::move(job);
        return false;
    }
    m_pQueue->jobs.push_back({m_pOwner, std::move(job)});
    ++m_pOwner->pending;
    // A queue at work or in line takes its jobs in turn as it is: nobody needs waking.
    if (m_pQueue->running || m_pQueue->ready)
        return true;
    pool.MakeReady(m_pQueue);
    if (pool.free > 0) {
        // The thread woken finds the lock free.
        lock.unlock();
        pool.work.Post();
        return true;
    }
    if (pool.Start() || !pool.threads.empty())
        return true;
    // No thread to run it, now or later.
    unrun = std::move(m_pQueue->jobs.back().run);
    m_pQueue->jobs.pop_back();
    --m_pOwner->pending;
    pool.Unready(*m_pQueue);
    return false;
}

bool CPoolWorker::Busy() const {
    std::lock_guard lock(m_pPool->lock);
    return m_pOwner->pending > 0;
}

bool CPoolWorker::WaitIdle(std::uint32_t waitMs) {
    std::unique_lock lock(m_pPool->lock);
    return m_pPool->idle.wait_for(lock, Milliseconds(waitMs), [&] { return m_pOwner->pending == 0; });
}

bool CPoolWorker::Stop(std::uint32_t waitMs) {
    std::vector<std::function<void()>> dropped;  // goes after the lock
    std::unique_lock lock(m_pPool->lock);
    m_pOwner->stopped = true;
    std::deque<CWorkerPool::Queue::Job>& jobs = m_pQueue->jobs;
    for (auto job = jobs.begin(); job != jobs.end();) {
        if (job->owner != m_pOwner) {
            ++job;
            continue;
        }
        dropped.push_back(std::move(job->run));
        job = jobs.erase(job);
        --m_pOwner->pending;
    }
    m_pPool->Unready(*m_pQueue);
    m_pPool->idle.notify_all();
    return m_pPool->idle.wait_for(lock, Milliseconds(waitMs), [&] { return !m_pOwner->running; });
}
