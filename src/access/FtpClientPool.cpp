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
    bool bStopRequested = false;                                  // under mutex: what a new session starts with
};

SessionPool& Pool() {
    static SessionPool pool;
    return pool;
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
    const auto free = [&] { return m_nDepth == 0 || (!ignoreStop && StopRequested()); };
    if (deadlineMs == 0) {
        m_Free.wait(lock, free);
    } else {
        // The deadline is on the station's clock, which a test may run at its own pace.
        while (!free() && platform::Clock().MonotonicMs() < deadlineMs)
            m_Free.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
    }
    if (m_nDepth != 0 || (!ignoreStop && StopRequested()))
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

void CFtpSession::SetStop(bool stop) {
    std::lock_guard lock(m_Mutex);
    if (stop) {
        m_Pauses.Stop();
        m_Free.notify_all();
    } else {
        m_Pauses.Reset();
    }
}

void CFtpSession::NoteActivity() { m_LastActivityMs = platform::Clock().MonotonicMs(); }

void CFtpSession::Pause(std::uint32_t ms) {
    if (m_nDeadlineMs == 0)
        m_Pauses.Sleep(ms);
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
    if (StopRequested())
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
        m_pClient->m_StopRequested = [this] { return StopRequested(); };
    }
    m_pClient->m_nDeadlineMs = m_nDeadlineMs;
    if (!m_pClient->LogOnToServer(m_strServer, m_nPort, m_strUser, m_strPassword, "")) {
        m_strLogonFailure = m_pClient->m_strFailure;
        // A stop request, or the holder's deadline, is no fault of the server's.
        if (!StopRequested() && (m_nDeadlineMs == 0 || clock.MonotonicMs() < m_nDeadlineMs)) {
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

CFtpSession& CFtpSession::InPool(const std::string& server, std::uint16_t port, const std::string& user,
                                 const std::string& password) {
    SessionPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    std::unique_ptr<CFtpSession>& session = pool.sessions[SessionKey{server, port, user, password}];
    if (!session) {
        session = std::make_unique<CFtpSession>(server, port, user, password);
        session->SetStop(pool.bStopRequested);
    }
    return *session;
}

std::vector<CFtpSession*> CFtpSession::PooledSessions() {
    SessionPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    std::vector<CFtpSession*> sessions;
    for (auto& [key, session] : pool.sessions)
        sessions.push_back(session.get());
    return sessions;
}

FtpSessionHold::FtpSessionHold(const std::string& server, std::uint16_t port, const std::string& user,
                               const std::string& password, std::uint64_t deadlineMs)
    : m_Session(CFtpSession::InPool(server, port, user, password)) {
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

void CFtpSession::SetPoolStop(bool stop) {
    SessionPool& pool = Pool();
    // Under the pool's lock, so a session made meanwhile starts as the others are.
    std::lock_guard lock(pool.mutex);
    pool.bStopRequested = stop;
    for (auto& [key, session] : pool.sessions)
        session->SetStop(stop);
}

void RequestFtpStop() { CFtpSession::SetPoolStop(true); }

bool FtpStopRequested() {
    SessionPool& pool = Pool();
    std::lock_guard lock(pool.mutex);
    return pool.bStopRequested;
}

void ResetFtpStop() { CFtpSession::SetPoolStop(false); }
