#include "access/FtpClientPool.h"

#include "foundation/Globals.h"
#include "platform/Clock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>
#include <vector>

namespace {

// How often a wait for a session with a deadline looks at the clock that decides it.
constexpr std::uint32_t kStopCheckMs = 50;

// Host, port, user and password, as the pool tells its sessions apart: a wrong password must not
// hold up the right one.
using SessionKey = std::tuple<std::string, std::uint16_t, std::string, std::string>;

// The run's sessions, never let go before the exit. At exit their clients go without a word to
// their servers.
struct SessionPool {
    std::mutex mutex;
    std::map<SessionKey, std::unique_ptr<CFtpSession>> sessions;  // under mutex
};

SessionPool& Pool() {
    static SessionPool pool;
    return pool;
}

CFtpSession& SessionFor(const std::string& server, std::uint16_t port, const std::string& user,
                        const std::string& password) {
    SessionPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    std::unique_ptr<CFtpSession>& session = pool.sessions[SessionKey{server, port, user, password}];
    if (!session)
        session = std::make_unique<CFtpSession>(server, port, user, password);
    return *session;
}

// Outside the pool's lock: each may wait for a session whose holder is about to look up another.
template <typename Each> void ForEachSession(Each each) {
    std::vector<CFtpSession*> sessions;
    {
        SessionPool& pool = Pool();
        std::lock_guard lock(pool.mutex);
        for (auto& [key, session] : pool.sessions)
            sessions.push_back(session.get());
    }
    for (CFtpSession* session : sessions)
        each(*session);
}

// Every pacing pause ends at a stop request.
platform::StoppableSleep& FtpPauses() {
    static platform::StoppableSleep pauses;
    return pauses;
}

} // namespace

CFtpSession::CFtpSession(std::string server, std::uint16_t port, std::string user, std::string password)
    : m_strServer(std::move(server)), m_nPort(port), m_strUser(std::move(user)), m_strPassword(std::move(password)) {}

CFtpSession::~CFtpSession() {
    if (m_pClient) {
        m_pClient->CloseSockets();
        m_pClient->m_bLoggedOn = false;
    }
}

bool CFtpSession::Acquire(std::uint64_t deadlineMs, bool ignoreStop) {
    std::unique_lock lock(m_Mutex);
    const std::thread::id self = std::this_thread::get_id();
    if (m_nDepth > 0 && m_Holder == self) {
        ++m_nDepth;
        return true;
    }
    const auto free = [&] { return m_nDepth == 0 || (!ignoreStop && FtpStopRequested()); };
    if (deadlineMs == 0) {
        m_Free.wait(lock, free);
    } else {
        // The deadline is on the station's clock, which a test may run at its own pace.
        while (!free() && platform::Clock().MonotonicMs() < deadlineMs)
            m_Free.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
    }
    if (m_nDepth != 0 || (!ignoreStop && FtpStopRequested()))
        return false;
    m_Holder = self;
    m_nDepth = 1;
    return true;
}

void CFtpSession::Release() {
    {
        std::lock_guard lock(m_Mutex);
        if (--m_nDepth > 0)
            return;
        m_Holder = std::thread::id();
    }
    m_Free.notify_one();
}

void CFtpSession::WakeWaiters() {
    // Under the mutex, so a waiter between its look at the stop flag and its wait cannot miss it.
    std::lock_guard lock(m_Mutex);
    m_Free.notify_all();
}

void CFtpSession::NoteActivity() { m_LastActivityMs = platform::Clock().MonotonicMs(); }

void CFtpSession::Pause(std::uint32_t ms) {
    if (m_nDeadlineMs == 0)
        PauseFtp(ms);
}

void CFtpSession::Throttle() {
    // An operation's steps (the look at its client, the operation itself) pace it once.
    if (m_CommandsAtThrottle == m_nCommandsSent)
        return;
    m_CommandsAtThrottle = m_nCommandsSent;
    const std::uint64_t delayMs = static_cast<std::uint64_t>(g_nFtpDelaySeconds) * 1000;
    if (const std::optional<std::uint64_t> last = m_LastActivityMs) {
        const std::uint64_t now = platform::Clock().MonotonicMs();
        const std::uint64_t elapsed = now >= *last ? now - *last : 0;
        if (elapsed < delayMs)
            Pause(static_cast<std::uint32_t>(delayMs - elapsed));
    }
    NoteActivity();
}

CFtpClient* CFtpSession::LogOn() {
    if (FtpStopRequested())
        return nullptr;
    if (m_pClient && m_pClient->m_bLoggedOn) {
        m_pClient->m_nDeadlineMs = m_nDeadlineMs;
        Throttle();
        if (GetTickCount64Wrap() < m_pClient->m_tLastCommand + kFtpIdleCheckMs || m_pClient->FtpCommand("NOOP", 2))
            return m_pClient.get();
        // Its connection died while it was idle: a fresh logon takes its place.
        m_pClient->LogOff();
        m_pClient.reset();
    }

    platform::IClock& clock = platform::Clock();
    if (m_nBackoffMs != 0 && clock.MonotonicMs() < m_nRetryAtMs)
        return nullptr;
    // A client whose session ended (a reply that came too late) logs on again where it stands.
    const bool fresh = !m_pClient;
    if (fresh) {
        m_pClient = std::make_unique<CFtpClient>();
        m_pClient->m_OnCommandSent = [this] { NoteCommand(); };
    }
    m_pClient->m_nDeadlineMs = m_nDeadlineMs;
    if (!m_pClient->LogOnToServer(m_strServer, m_nPort, m_strUser, m_strPassword, "")) {
        m_strLogonFailure = m_pClient->m_strFailure;
        // A stop request, or the holder's deadline, is no fault of the server's.
        if (!FtpStopRequested() && (m_nDeadlineMs == 0 || clock.MonotonicMs() < m_nDeadlineMs)) {
            const std::uint64_t firstMs = static_cast<std::uint64_t>(g_nFtpDelaySeconds) * 1000;
            m_nBackoffMs = m_nBackoffMs == 0 ? firstMs : std::min(m_nBackoffMs * 2, kFtpLogonBackoffMaxMs);
            m_nRetryAtMs = clock.MonotonicMs() + m_nBackoffMs;
        }
        if (fresh)
            m_pClient.reset();
        return nullptr;
    }
    m_nBackoffMs = 0;
    m_strLogonFailure.clear();
    NoteActivity();
    return m_pClient.get();
}

void CFtpSession::Reset() {
    if (m_pClient)
        m_pClient->LogOff();
    m_pClient.reset();
    m_LastActivityMs.reset();
    m_CommandsAtThrottle.reset();
    m_nBackoffMs = 0;
    m_nRetryAtMs = 0;
    m_strLogonFailure.clear();
    m_TimeEvidence = {};
}

FtpSessionHold::FtpSessionHold(const std::string& server, std::uint16_t port, const std::string& user,
                               const std::string& password, std::uint64_t deadlineMs)
    : m_Session(SessionFor(server, port, user, password)) {
    m_bHeld = m_Session.Acquire(deadlineMs);
    if (!m_bHeld)
        return;
    // A nested hold keeps the earlier of the two deadlines.
    m_nOuterDeadlineMs = m_Session.m_nDeadlineMs;
    if (deadlineMs != 0 && (m_nOuterDeadlineMs == 0 || deadlineMs < m_nOuterDeadlineMs))
        m_Session.m_nDeadlineMs = deadlineMs;
    if (m_Session.m_pClient)
        m_Session.m_pClient->m_nDeadlineMs = m_Session.m_nDeadlineMs;
}

FtpSessionHold::~FtpSessionHold() {
    if (!m_bHeld)
        return;
    m_Session.m_nDeadlineMs = m_nOuterDeadlineMs;
    if (m_Session.m_pClient)
        m_Session.m_pClient->m_nDeadlineMs = m_nOuterDeadlineMs;
    m_Session.Release();
}

CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password) {
    const FtpSessionHold hold(server, port, user, password);
    return hold ? hold->LogOn() : nullptr;
}

std::size_t FtpPooledClientCount() {
    std::size_t count = 0;
    ForEachSession([&](CFtpSession& session) {
        if (session.Acquire(0, true)) {
            count += session.HasClient() ? 1 : 0;
            session.Release();
        }
    });
    return count;
}

void PauseFtp(std::uint32_t ms) { FtpPauses().Sleep(ms); }

void CloseFtpClientPool() {
    ForEachSession([](CFtpSession& session) {
        if (session.Acquire(0, true)) {
            session.Reset();
            session.Release();
        }
    });
}

void RequestFtpStop() {
    FtpPauses().Stop();
    ForEachSession([](CFtpSession& session) { session.WakeWaiters(); });
}

bool FtpStopRequested() { return FtpPauses().Stopped(); }

void ResetFtpStop() { FtpPauses().Reset(); }
