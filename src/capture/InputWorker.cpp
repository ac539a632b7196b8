/*
 * Runs posted jobs one at a time on a thread that the first Post starts. The queue, the flags and
 * both condition variables sit in a Shared block. The thread holds its own share of that block, so
 * a detached thread never outlives them. Post wakes the thread through wake. Run notifies idle
 * after each job and again when it ends, and WaitIdle and Stop wait on that.
 */
#include "capture/InputWorker.h"

#include <chrono>
#include <utility>

CInputWorker::~CInputWorker() { Stop(0); }

void CInputWorker::Post(std::function<void()> job) {
    {
        std::lock_guard lock(m_pShared->lock);
        if (m_pShared->stop)
            return;
        m_pShared->jobs.push_back(std::move(job));
        if (!m_Thread.joinable())
            m_Thread = std::thread([shared = m_pShared] { Run(shared); });
    }
    m_pShared->wake.notify_one();
}

bool CInputWorker::Busy() const {
    std::lock_guard lock(m_pShared->lock);
    return m_pShared->working || !m_pShared->jobs.empty();
}

bool CInputWorker::WaitIdle(std::uint32_t waitMs) {
    std::unique_lock lock(m_pShared->lock);
    return m_pShared->idle.wait_for(lock, std::chrono::milliseconds(waitMs),
                                    [&] { return !m_pShared->working && m_pShared->jobs.empty(); });
}

bool CInputWorker::Stop(std::uint32_t waitMs) {
    std::deque<std::function<void()>> dropped;
    bool ended = false;
    {
        std::unique_lock lock(m_pShared->lock);
        m_pShared->stop = true;
        dropped.swap(m_pShared->jobs);
        m_pShared->wake.notify_all();
        // With waitMs 0, as from the destructor, wait_for checks ended once and returns at once.
        ended = !m_Thread.joinable() ||
                m_pShared->idle.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return m_pShared->ended; });
    }
    if (m_Thread.joinable()) {
        if (ended)
            m_Thread.join();
        else
            m_Thread.detach();
    }
    return ended;
}

void CInputWorker::Run(const std::shared_ptr<Shared>& shared) {
    std::unique_lock lock(shared->lock);
    for (;;) {
        shared->wake.wait(lock, [&] { return shared->stop || !shared->jobs.empty(); });
        if (shared->stop)
            break;
        std::function<void()> job = std::move(shared->jobs.front());
        shared->jobs.pop_front();
        shared->working = true;
        lock.unlock();
        job();
        // Frees what the job captured before the lock is taken again, so those destructors run
        // outside the lock.
        job = nullptr;
        lock.lock();
        shared->working = false;
        shared->idle.notify_all();
    }
    shared->working = false;
    shared->ended = true;
    shared->idle.notify_all();
}
