/*
 * Runs each URL refeed GET on a thread of its own and counts the running requests in a Shared
 * block. The threads hold that block through shared_ptr, so it outlives this object if threads are
 * detached. StartUrlRefeed reserves a slot under the mutex before the thread exists, then reaps
 * the threads that have finished. Each thread lowers the count, sets its done flag and notifies
 * `changed`. Shutdown waits on `changed`, then sets the cancel flag that the HTTP layer watches,
 * and finally joins or detaches the threads.
 */
#include "nowplaying/UrlRefeedRequests.h"

#include "platform/Clock.h"
#include "platform/HttpClient.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

constexpr const char* kAgent = "Halvor32";
// A called-off request leaves at its next progress check, about once a second.
constexpr std::uint64_t kCancelWaitMs = 3000;
// Waits are cut into slices so that the deadline is checked against platform::Clock() time and not
// against the condition variable's own clock.
constexpr std::uint64_t kWaitSliceMs = 20;

} // namespace

CUrlRefeedRequests::CUrlRefeedRequests() : m_Shared(std::make_shared<Shared>()) {}

CUrlRefeedRequests::~CUrlRefeedRequests() { Shutdown(); }

int CUrlRefeedRequests::Running() const {
    std::lock_guard lock(m_Shared->mutex);
    return m_Shared->running;
}

CUrlRefeedRequests::Start CUrlRefeedRequests::StartUrlRefeed(const std::string& url) {
    if (!platform::IsHttpUrl(url))
        return Start::NotHttp;
    bool room = false;
    {
        std::lock_guard lock(m_Shared->mutex);
        // The slot is taken before the thread starts, so more than kMaxInFlight requests never run
        // at once. Once Shutdown has set cancel, no new request starts.
        room = m_Shared->running < kMaxInFlight && !m_Shared->cancel.load();
        if (room)
            ++m_Shared->running;
    }
    // Reaping on every call keeps m_Workers close to the number of requests still running.
    JoinWorkers(false);
    if (room) {
        try {
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_Workers.push_back({std::thread(HitUrlThreadProc, m_Shared, done, url), done});
            // A start ends the dropping spell. With 32 running, the next calls give FirstDrop,
            // then Dropped, Dropped; after the next Started, a drop is FirstDrop again.
            m_bDropping = false;
            return Start::Started;
        } catch (const std::system_error&) {
            std::lock_guard lock(m_Shared->mutex);
            --m_Shared->running;
        }
    }
    const bool first = !m_bDropping;
    m_bDropping = true;
    return first ? Start::FirstDrop : Start::Dropped;
}

void CUrlRefeedRequests::HitUrlThreadProc(std::shared_ptr<Shared> shared, std::shared_ptr<std::atomic<bool>> done,
                                          std::string url) {
    platform::HttpRequest request;
    request.url = std::move(url);
    request.agent = kAgent;
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.timeoutMs = kTimeoutMs;
    request.cancel = &shared->cancel;
    // Whatever came back, or did not, is of no further interest.
    platform::HttpGet(request);
    // The count and the done flag change under the mutex before notify_all, so a waiter that wakes
    // sees both.
    std::lock_guard lock(shared->mutex);
    --shared->running;
    *done = true;
    shared->changed.notify_all();
}

void CUrlRefeedRequests::JoinWorkers(bool bAll) {
    // Unfinished workers are moved to the front and kept. With bAll the predicate is false for all
    // of them, so every thread is joined.
    const auto over = std::partition(m_Workers.begin(), m_Workers.end(),
                                     [&](const Worker& worker) { return !bAll && !worker.done->load(); });
    for (auto worker = over; worker != m_Workers.end(); ++worker)
        worker->thread.join();
    m_Workers.erase(over, m_Workers.end());
}

bool CUrlRefeedRequests::WaitUntilIdle(std::uint64_t deadline) {
    std::unique_lock lock(m_Shared->mutex);
    for (;;) {
        if (m_Shared->running == 0)
            return true;
        const std::uint64_t now = platform::Clock().MonotonicMs();
        if (now >= deadline)
            return false;
        m_Shared->changed.wait_for(lock, std::chrono::milliseconds(std::min(deadline - now, kWaitSliceMs)));
    }
}

bool CUrlRefeedRequests::Shutdown() {
    bool idle = WaitUntilIdle(platform::Clock().MonotonicMs() + kExitGraceMs);
    if (!idle) {
        m_Shared->cancel = true;
        // How soon a called-off request leaves is up to the HTTP layer's own clock, not ours.
        std::unique_lock lock(m_Shared->mutex);
        // The predicate form rechecks the count after spurious wakeups. Here the wait is measured
        // by the standard clock.
        idle = m_Shared->changed.wait_for(lock, std::chrono::milliseconds(kCancelWaitMs),
                                          [&] { return m_Shared->running == 0; });
    }
    if (idle) {
        JoinWorkers(true);
        return true;
    }
    // A request still inside the HTTP layer keeps its thread; the layer then stays as it is.
    for (Worker& worker : m_Workers)
        worker.thread.detach();
    m_Workers.clear();
    return false;
}
