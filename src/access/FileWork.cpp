/*
 * Runs file jobs one at a time on a worker and keeps their results in a shared state guarded by
 * one mutex. Outcome hands a named job once and returns its result on a later call with the same
 * name, while Post queues unnamed jobs whose status lines pile up for TakeStatusLines. Each worker
 * run takes the front job, runs it unlocked, and keeps a named result only if that name is still
 * the one asked. RequestStop moves the deadline to now and drops queued jobs.
 */
#include "access/FileWork.h"

#include "access/FTPFile.h"
#include "access/FtpClientPool.h"
#include "platform/Clock.h"

#include <algorithm>
#include <utility>

void FileWorkDeadline::Apply(CFTPFile& file) const { file.SetDeadline(m_nMs.load()); }

bool FileWorkDeadline::CutShort(const CFTPFile& file) const {
    // A zero deadline means none is set, so nothing is cut short then, even when a stop is
    // requested.
    return m_nMs.load() != 0 && (file.DeadlinePassed() || FtpStopRequested());
}

CFileWork::~CFileWork() { Stop(); }

std::optional<FileWorkOutcome> CFileWork::Outcome(const std::string& name, Job job) {
    {
        std::lock_guard lock(m_pShared->mutex);
        if (m_pShared->bStop)
            return std::nullopt;
        // Repeat calls with the same name return nothing until the result lands, then clear the
        // asked name so the next call hands a fresh job.
        if (name == m_pShared->asked) {
            if (!m_pShared->outcome)
                return std::nullopt;
            m_pShared->asked.clear();
            return std::exchange(m_pShared->outcome, std::nullopt);
        }
        // A new name replaces the asked one, so an older named job still queued or running has its
        // result dropped in RunNext.
        m_pShared->asked = name;
        m_pShared->outcome.reset();
    }
    Hand({name, std::move(job)});
    return std::nullopt;
}

void CFileWork::Post(Job job) { Hand({std::string(), std::move(job)}); }

void CFileWork::Hand(Queued queued) {
    Shared& shared = *m_pShared;
    std::lock_guard lock(shared.mutex);
    if (shared.bStop)
        return;
    shared.queue.push_back(std::move(queued));
    // One run a job, in the order they came.
    if (!m_Worker.Post([pShared = m_pShared] { RunNext(*pShared); })) {
        // No thread to be had: the work is not done, and says so.
        const FileWorkOutcome failed{false, {}, "ERROR: No thread to work on files."};
        // Queued named jobs other than the asked one are dropped without an outcome.
        for (const Queued& left : shared.queue) {
            if (left.name.empty())
                shared.statusLines.push_back(failed.statusLine);
            else if (left.name == shared.asked)
                shared.outcome = failed;
        }
        shared.queue.clear();
    }
}

void CFileWork::RunNext(Shared& shared) {
    std::unique_lock lock(shared.mutex);
    if (shared.bStop || shared.queue.empty())
        return;
    Queued queued = std::move(shared.queue.front());
    shared.queue.pop_front();
    // Unlocked while the job runs, so Outcome, Ready, TakeStatusLines and RequestStop need not
    // wait for it.
    lock.unlock();
    FileWorkOutcome outcome = queued.job(shared.deadline);
    // Releases whatever the job captured before the lock is taken again.
    queued.job = nullptr;
    lock.lock();
    if (queued.name.empty()) {
        if (!outcome.statusLine.empty())
            shared.statusLines.push_back(std::move(outcome.statusLine));
    } else if (queued.name == shared.asked) {
        shared.outcome = std::move(outcome);
    }
}

bool CFileWork::Ready() const {
    std::lock_guard lock(m_pShared->mutex);
    return m_pShared->outcome.has_value();
}

std::vector<std::string> CFileWork::TakeStatusLines() {
    std::lock_guard lock(m_pShared->mutex);
    return std::exchange(m_pShared->statusLines, {});
}

void CFileWork::RequestStop() {
    Shared& shared = *m_pShared;
    std::lock_guard lock(shared.mutex);
    if (!shared.bStop) {
        // From now on an FTP operation of the file work fails at once; 0 means none, hence at least 1.
        shared.deadline.m_nMs = std::max<std::uint64_t>(platform::Clock().MonotonicMs(), 1);
    }
    shared.bStop = true;
    shared.queue.clear();
}

bool CFileWork::Stop(std::uint32_t waitMs) {
    RequestStop();
    // Returns what the worker's Stop reports after waiting up to waitMs.
    return m_Worker.Stop(waitMs);
}

std::string FileWorkLeftBehindLine(int serviceNumber) {
    return "Service" + std::to_string(serviceNumber) +
           " left its file work behind: a copy, move or write of a file did not end in time";
}
