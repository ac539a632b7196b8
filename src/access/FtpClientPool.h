#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "access/FtpClient.h"
#include "platform/Clock.h"

// The FTP sessions every URL operation of the station draws from: one per server, port and
// account (user and password), each with its logged-on client, its pacing and its lock, kept for
// the whole run. Operations on one session follow each other at least g_nFtpDelaySeconds apart,
// and one thread at a time works on it while the others wait for it; a slow server holds up only
// the work on its own sessions. A logon that was refused or failed is not tried again for a
// while, longer after each further failure. The stop request below may come from any thread: it
// reaches each session, which tells its client.

// The spacing of FTP operations, and the pause before a retry, in seconds.
inline constexpr int g_nFtpDelaySeconds = 2;
// A pooled client idle this long is asked for a NOOP before it is handed out again.
inline constexpr std::uint64_t kFtpIdleCheckMs = 20000;
// After a failed logon the same logon (host, port, user and password) is not tried again before
// a pause of g_nFtpDelaySeconds, doubled with each further failure up to this; one that works
// ends it.
inline constexpr std::uint64_t kFtpLogonBackoffMaxMs = 256000;

// What a server has shown of its MDTM times this session: whether they may tell one version of a
// file from the next. The file layer marks a server that does not do MDTM; its callers judge the
// answers against their listings.
struct FtpTimeEvidence {
    enum class Trust {
        Unproven,   // no answer has shown them precise and honest yet
        Trusted,    // shown precise and honest
        Untrusted,  // no MDTM at all, or answers that failed a check: not asked again
    };
    Trust trust = Trust::Unproven;
    int onTheMinute = 0;  // while unproven: files whose times fell on a whole minute
};

class CFtpSession {
public:
    CFtpSession(std::string server, std::uint16_t port, std::string user, std::string password);
    ~CFtpSession();
    CFtpSession(const CFtpSession&) = delete;
    CFtpSession& operator=(const CFtpSession&) = delete;

    // What follows is for the thread that holds the session (FtpSessionHold).

    // The session's client, logged on: the pooled one when it is there and still answers (after
    // kFtpIdleCheckMs without a command it must answer a NOOP first, and one that does not is
    // replaced), else a fresh logon (a client whose session ended logs on again); null when the
    // logon failed, and at once while the pause after a failed logon lasts or a stop is
    // requested. LogonFailure says why.
    CFtpClient* LogOn();
    const std::string& LogonFailure() const { return m_strLogonFailure; }
    // Waits until g_nFtpDelaySeconds have passed since the session's last activity (never longer,
    // on the monotonic clock), then counts now as activity. Throttles with no command sent between
    // them wait once. A stop request ends the wait; under a deadline nothing waits.
    void Throttle();
    // Sleeps ms unless a stop is requested meanwhile; nothing under a deadline.
    void Pause(std::uint32_t ms);
    // A command went out: the next Throttle paces again.
    void NoteCommand() { ++m_nCommandsSent; }
    // An operation on the session ended now.
    void NoteActivity();
    // The deadline the holder's waits end at (monotonic milliseconds), 0 for none.
    std::uint64_t Deadline() const { return m_nDeadlineMs; }
    // What its MDTM times are worth; untrusted, MDTM is not asked again.
    FtpTimeEvidence m_TimeEvidence;

    // Logs the client off and forgets the pacing, the pause after failed logons and what was
    // found of the server's MDTM times.
    void Reset();
    bool HasClient() const { return m_pClient != nullptr; }

    // A stop was requested (RequestFtpStop) and not taken back: every wait on the session, and
    // every wait of its client, ends at once. From any thread.
    bool StopRequested() const { return m_Pauses.Stopped(); }

private:
    friend class FtpSessionHold;
    friend void RequestFtpStop();
    friend void ResetFtpStop();
    // The tests' look into the pool (tests/support/FtpPool.h); nothing shipped has it.
    friend class FtpPoolTestAccess;

    // The pool's session for server, port and account, made at its first use; one made while a
    // stop is requested starts stopped.
    static CFtpSession& InPool(const std::string& server, std::uint16_t port, const std::string& user,
                               const std::string& password);
    // The pool's sessions now.
    static std::vector<CFtpSession*> PooledSessions();
    // Every session's stop, and the one a session made from now on starts with.
    static void SetPoolStop(bool stop);

    // Waits (on the condition variable) until the session is free, the holding thread may hold it
    // again; false when a stop request (unless ignoreStop) or deadlineMs ended the wait.
    bool Acquire(std::uint64_t deadlineMs, bool ignoreStop = false);
    void Release();
    // Under m_Mutex, so a waiter between its look at the flag and its wait cannot miss it.
    void SetStop(bool stop);

    const std::string m_strServer;
    const std::uint16_t m_nPort;
    const std::string m_strUser;
    const std::string m_strPassword;

    std::mutex m_Mutex;
    std::condition_variable m_Free;
    std::thread::id m_Holder;  // under m_Mutex
    int m_nDepth = 0;          // under m_Mutex: the holder's nested holds
    // The stop: set under m_Mutex, read anywhere; it ends a pacing pause with one wait, not a poll.
    platform::StoppableSleep m_Pauses;

    // The holder's.
    std::unique_ptr<CFtpClient> m_pClient;
    std::uint64_t m_nDeadlineMs = 0;
    std::optional<std::uint64_t> m_LastActivityMs;  // monotonic: a wall clock set back must not stall us
    std::uint64_t m_nCommandsSent = 0;
    std::optional<std::uint64_t> m_CommandsAtThrottle;
    std::uint64_t m_nBackoffMs = 0;    // the pause after the last failed logon; 0 after one that worked
    std::uint64_t m_nRetryAtMs = 0;
    std::string m_strLogonFailure;
};

// The session for server, port and account, held by this thread for one operation: other threads
// wanting it wait until it is released, work on other sessions goes on meanwhile. With a deadline
// (monotonic milliseconds on platform::Clock) the wait for the session and every wait of its
// client end there, and no pacing sleeps. False when a stop request or the deadline ended the
// wait for the session.
class FtpSessionHold {
public:
    FtpSessionHold(const std::string& server, std::uint16_t port, const std::string& user, const std::string& password,
                   std::uint64_t deadlineMs = 0);
    ~FtpSessionHold();
    FtpSessionHold(const FtpSessionHold&) = delete;
    FtpSessionHold& operator=(const FtpSessionHold&) = delete;

    explicit operator bool() const { return m_bHeld; }
    CFtpSession* operator->() const { return &m_Session; }
    CFtpSession& Session() const { return m_Session; }

private:
    CFtpSession& m_Session;
    bool m_bHeld = false;
    std::uint64_t m_nOuterDeadlineMs = 0;
};

// Asks every FTP wait (for a session, connect, reply, data, listing, pacing) to end at once and its
// operation to fail, until ResetFtpStop: each session is told, and a session made meanwhile starts
// stopped. For a close request, from any thread.
void RequestFtpStop();
// The station's stop request is in force.
bool FtpStopRequested();
void ResetFtpStop();
