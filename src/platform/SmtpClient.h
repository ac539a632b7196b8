#pragma once
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What one call of the SMTP client came to. Above 0 it worked; a server's refusal is minus its
// reply code (a refused logon with 535 is -535); the other failures are the small codes below,
// the socket layer's first.
namespace smtp {
constexpr int kOk = net::kOk;
constexpr int kNotConnected = 0;
constexpr int kLookupFailed = net::kLookupFailed;
constexpr int kConnectFailed = net::kConnectFailed;
constexpr int kTimedOut = net::kTimedOut;
constexpr int kConnectionLost = net::kConnectionLost;
constexpr int kTlsFailed = net::kTlsFailed;  // handshake, or a certificate the system does not trust
constexpr int kBadReply = -6;        // not an SMTP reply, or a runaway one
constexpr int kNoLogonMethod = -7;   // the server offers neither AUTH PLAIN nor AUTH LOGIN
constexpr int kCancelled = net::kCancelled;
constexpr int kNoTlsForLogon = -9;   // no logon without TLS but to a peer on this machine
} // namespace smtp

// Whether user and password may go to this peer over a connection without TLS: only when it is
// on this machine (a loopback address, IPv4-mapped too), where nobody on the way can read them.
bool LogonInClearAllowed(const sockaddr_storage& peer);

// A small SMTP client: one session at a time, on the calling thread. EHLO (HELO when refused),
// STARTTLS whenever the server offers it, AUTH PLAIN or LOGIN (inside TLS, or in clear only where
// LogonInClearAllowed says so), one plain-text mail per Send, QUIT.
// Every wait ends after kTimeoutMs on platform::Clock(), or at once after Cancel; a session that
// timed out, broke or was cancelled is over, and later calls answer kNotConnected (Connect
// kCancelled) without touching the network.
class SmtpClient {
public:
    static constexpr std::uint64_t kTimeoutMs = 30000;

    SmtpClient();
    ~SmtpClient();
    SmtpClient(const SmtpClient&) = delete;
    SmtpClient& operator=(const SmtpClient&) = delete;

    // Trust only this PEM file's certificates instead of the system store (for test servers).
    void SetCaFile(const std::string& path) { m_caFile = path; }
    // Replaces LogonInClearAllowed, so that tests on loopback can show a peer that is not trusted.
    void SetLogonInClearRule(bool (*rule)(const sockaddr_storage& peer)) { m_logonInClear = rule; }

    // Connects, takes the greeting, says hello and turns TLS on when offered. Ends an open session
    // first.
    int Connect(const std::string& host, std::uint16_t port);
    // kNoTlsForLogon, with nothing sent, when TLS is off and the peer may not see a password; the
    // session stays, and a mail may still go without a logon.
    int Login(const std::string& user, const std::string& password);
    // One mail of Windows-1252 text. CR and LF never reach the envelope or the headers; every line
    // end of the body goes out as CR LF, and lines are dot-stuffed.
    int Send(const std::string& from, const std::string& to, const std::string& subject, const std::string& body);
    // QUIT when the session is still sound, then the connection is closed.
    void Quit();

    bool IsConnected() const { return m_session != nullptr; }
    // What the last call that failed came to, in words: the step ("connect to mail.example port
    // 25", "STARTTLS", "logon as wire", "recipient <a@b>") and the reason, a server's refusal with
    // its reply. Empty after a call that worked.
    const std::string& FailureText() const { return m_failure; }

    // Any thread may call this: the wait under way, and every one after it, ends with kCancelled
    // within one slice of the socket waits. For good: a cancelled client sends no more mail.
    void Cancel() { m_cancel = true; }
    bool IsCancelled() const { return m_cancel.load(); }

private:
    struct Session;
    // A failure of the connection itself ends the session; a server's refusal leaves it open.
    int Fail(int status);
    // Notes the failure of `step` in words (FailureText) and hands status back.
    int Failed(const std::string& step, int status);

    std::unique_ptr<Session> m_session;
    std::string m_caFile;
    bool (*m_logonInClear)(const sockaddr_storage& peer) = LogonInClearAllowed;
    std::atomic<bool> m_cancel{false};
    std::string m_failure;
};

} // namespace platform
