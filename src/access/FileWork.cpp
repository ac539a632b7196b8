#include "access/FileWork.h"

#include <cstdint>
#include <limits>
#include <utility>

CFileWork::~CFileWork() { Stop(); }

std::optional<FileWorkOutcome> CFileWork::Outcome(const std::string& name, Job job) {
    {
        std::lock_guard lock(m_Mutex);
        if (m_bStop)
            return std::nullopt;
        if (name == m_strAsked) {
            if (!m_Outcome)
                return std::nullopt;
            m_strAsked.clear();
            return std::exchange(m_Outcome, std::nullopt);
        }
        m_strAsked = name;
        m_Outcome.reset();
    }
    Hand({name, std::move(job)});
    return std::nullopt;
}

void CFileWork::Post(Job job) { Hand({std::string(), std::move(job)}); }

void CFileWork::Hand(Queued queued) {
    std::lock_guard lock(m_Mutex);
    if (m_bStop)
        return;
    m_Queue.push_back(std::move(queued));
    // One run a job, in the order they came.
    if (!m_Worker.Post([this] { RunNext(); })) {
        // No thread to be had: the work is not done, and says so.
        const FileWorkOutcome failed{false, {}, "ERROR: No thread to work on files on FTP servers."};
        for (const Queued& left : m_Queue) {
            if (left.name.empty())
                m_StatusLines.push_back(failed.statusLine);
            else if (left.name == m_strAsked)
                m_Outcome = failed;
        }
        m_Queue.clear();
    }
}

void CFileWork::RunNext() {
    std::unique_lock lock(m_Mutex);
    if (m_bStop || m_Queue.empty())
        return;
    Queued queued = std::move(m_Queue.front());
    m_Queue.pop_front();
    lock.unlock();
    FileWorkOutcome outcome = queued.job();
    lock.lock();
    if (queued.name.empty()) {
        if (!outcome.statusLine.empty())
            m_StatusLines.push_back(std::move(outcome.statusLine));
    } else if (queued.name == m_strAsked) {
        m_Outcome = std::move(outcome);
    }
}

bool CFileWork::Ready() const {
    std::lock_guard lock(m_Mutex);
    return m_Outcome.has_value();
}

std::vector<std::string> CFileWork::TakeStatusLines() {
    std::lock_guard lock(m_Mutex);
    return std::exchange(m_StatusLines, {});
}

void CFileWork::RequestStop() {
    std::lock_guard lock(m_Mutex);
    m_bStop = true;
    m_Queue.clear();
}

void CFileWork::Stop() {
    RequestStop();
    // The job running works on this object: it is waited for.
    m_Worker.Stop(std::numeric_limits<std::uint32_t>::max());
}
