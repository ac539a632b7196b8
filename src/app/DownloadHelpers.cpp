/*
 * Queues download requests and tracks the helper processes started for them. Request adds a job
 * unless the same program and job already wait, then runs Pass. Pass first reaps ended children so
 * their slots and addresses free up, then walks the queue front to back and removes each job
 * TryStart accepts. Because Reap runs only inside Pass, a finished helper keeps its slot until the
 * next Request or Pass.
 */
#include "app/DownloadHelpers.h"

#include "platform/Process.h"

#include <algorithm>

namespace {

// Every field must match. A request for the same address into another folder queues separately,
// but it still waits while a helper for that address runs.
bool SameJob(const DownloadRequest& a, const DownloadRequest& b) {
    return a.address == b.address && a.destPath == b.destPath && a.user == b.user && a.password == b.password;
}

} // namespace

void CDownloadHelpers::Request(const std::string& program, const DownloadRequest& request) {
    // Asked again before the first could start: one download is enough.
    const bool waiting = std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Job& job) {
        return job.program == program && SameJob(job.request, request);
    });
    if (!waiting)
        m_waiting.push_back({program, request});
    Pass();
}

void CDownloadHelpers::Pass() {
    Reap();
    // In the order asked; one that must wait keeps its place.
    for (auto job = m_waiting.begin(); job != m_waiting.end() && m_running.size() < kMaxRunning;) {
        if (TryStart(*job))
            job = m_waiting.erase(job);
        else
            ++job;
    }
}

void CDownloadHelpers::Reap() {
    std::erase_if(m_running, [](const Helper& helper) { return platform::ChildHasEnded(helper.pid); });
}

bool CDownloadHelpers::IsRunning(const std::string& address) const {
    return std::any_of(m_running.begin(), m_running.end(), [&](const Helper& h) { return h.address == address; });
}

bool CDownloadHelpers::TryStart(const Job& job) {
    if (m_running.size() >= kMaxRunning || IsRunning(job.request.address))
        return false;
    const DownloadRequest& r = job.request;
    const int pid = platform::SpawnDetached(job.program, {job.program, "SourceFilename=" + r.address,
                                                         "DestPath=" + r.destPath, "UserID=" + r.user,
                                                         "Password=" + r.password});
    if (pid > 0)
        m_running.push_back({pid, r.address});
    return true;
}
