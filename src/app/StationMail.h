#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access/MailSender.h"

class CStatusLog;

// The sample address of every mail setting, which the operator replaces.
inline constexpr const char* kSampleEmailTo = "newsroom@example.com";

// The station's mail: the [Postiex] settings and one way to send a mail through the mail
// component, connected anew for every mail. A mail server may stall for minutes, so the tick only
// queues the mail; a sender thread of its own sends the queue in order and hands its status lines
// back for the tick to add. Everything but the sender's work runs on the tick's thread.
class CStationMail {
public:
    // Mails waiting behind the one being sent; more than this and new mail is dropped.
    static constexpr std::size_t kMaxQueuedMails = 100;
    // How long a close lets the sender go on before its waits are called off.
    static constexpr std::uint32_t kStopGraceMs = 2000;

    explicit CStationMail(CStatusLog& log) : m_Log(log) {}
    // Stops as Stop does, without status lines: the log may be going too.
    ~CStationMail();
    CStationMail(const CStationMail&) = delete;
    CStationMail& operator=(const CStationMail&) = delete;

    // [Postiex], each key forced.
    void ReadSettings(const std::string& iniPath);

    // Queues one mail to `to` through the [Postiex] server as the settings stand now: the body
    // ends at its first zero byte, or within bodyLength when that is above 0. Returns at once: true
    // when queued, false when dropped (a full queue, with a status line once per spell, or a
    // close under way). How the sending went comes later as the status lines of PumpStatusLines.
    bool SendPostieMail(const std::string& to, const std::string& subject, const char* body, int bodyLength);

    // Adds the sender's status lines to the log; how many there were. Once a tick.
    int PumpStatusLines();

    // The close's first step: no more mail is taken, and the grace for what is queued starts.
    void StopTakingMail();
    // The close's last: whatever is not sent when the grace is over is called off, the sender
    // ends, its lines are added and, when mail was left unsent, one line says how many.
    void Stop();

    // For tests: waits (real time) until every queued mail has been tried; false if still busy.
    bool WaitUntilIdle(std::chrono::milliseconds timeout);
    // For tests: whether the last mail tried went out, as the mail component's last status said.
    bool LastMailSent() const;
    // For tests, before the first mail: the sender's SMTP client.
    platform::SmtpClient& ClientForTests() { return m_Postie.Client(); }

    // Read only when the mail component exists; ours always does.
    bool m_bPostieCreated = true;
    std::string m_strSmtpServer;
    std::string m_strSmtpUser;
    std::string m_strSmtpPassword;
    std::string m_strEmailFrom;
    bool m_bSendStartup = false;
    std::string m_strStartupEmailTo;

private:
    // One mail with the settings it was queued under, so the tick may change them meanwhile.
    struct QueuedMail {
        std::string server, user, password, from, to, subject, body;
    };
    // The connect, logon, send and close of one mail, on the sender thread; true when it went out.
    // Status lines go to lines.
    bool SendNow(const QueuedMail& mail, std::vector<std::string>& lines);
    void SenderThreadProc();
    // Waits out what is left of the grace, calls off the rest and joins the sender.
    void EndSender();

    CStatusLog& m_Log;
    // The sender thread's alone, but for its client's Cancel.
    CPostie m_Postie;
    // The sender thread's too: a mail went without logging on for want of TLS, and a line said so.
    bool m_bNoTlsSpell = false;

    // Tick thread only.
    bool m_bQueueFull = false;  // a full-queue spell is under way and was reported
    bool m_bStopTaking = false;
    std::uint64_t m_nGraceEndsMs = 0;

    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // Under m_Mutex.
    std::deque<QueuedMail> m_Queue;
    bool m_bSending = false;      // the sender holds a mail
    bool m_bClosing = false;      // the sender ends once the queue is empty
    bool m_bCalledOff = false;    // the sender ends after the mail in hand
    bool m_bLastMailSent = false;
    int m_nUnsent = 0;            // mails called off at the close
    std::vector<std::string> m_Lines;

    std::thread m_Sender;
};
