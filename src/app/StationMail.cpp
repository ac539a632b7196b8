#include "app/StationMail.h"

#include "foundation/Settings.h"
#include "foundation/StatusLog.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace {

// Sample values that the operator replaces; the mail component logs on with them as written.
constexpr const char* kSampleSmtpServer = "smtp.example.com";
constexpr const char* kSampleUser = "MyUserID";
constexpr const char* kSamplePassword = "Changethis";
constexpr const char* kSampleEmailFrom = "halvor32@example.com";

// How often a close looks whether the sender is done.
constexpr std::uint32_t kStopSliceMs = 20;

std::string Hex(int status) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(status));
    return text;
}

} // namespace

void CStationMail::ReadSettings(const std::string& iniPath) {
    // The mail component is the station's own SMTP client, so it always exists.
    m_bPostieCreated = true;
    m_strSmtpServer = GetIniString("Postiex", "SMTP Server", kSampleSmtpServer, iniPath, true);
    m_strSmtpUser = GetIniString("Postiex", "User ID", kSampleUser, iniPath, true);
    m_strSmtpPassword = GetIniString("Postiex", "Password", kSamplePassword, iniPath, true);
    m_strEmailFrom = GetIniString("Postiex", "Email From", kSampleEmailFrom, iniPath, true);
    m_bSendStartup = GetIniBool("Postiex", "Send Startup Via Postie", false, iniPath, true);
    m_strStartupEmailTo = GetIniString("Postiex", "Startup Email To", kSampleEmailTo, iniPath, true);
}

CStationMail::~CStationMail() { EndSender(); }

bool CStationMail::SendPostieMail(const std::string& to, const std::string& subject, const char* body, int bodyLength) {
    if (m_bStopTaking)
        return false;
    if (!m_Sender.joinable()) {
        try {
            m_Sender = std::thread(&CStationMail::SenderThreadProc, this);
        } catch (const std::system_error&) {
            m_Log.AddStatusLine("ERROR: Can't start the mail sender: mail to " + to + " not sent", true);
            return false;
        }
    }

    QueuedMail mail{m_strSmtpServer, m_strSmtpUser, m_strSmtpPassword, m_strEmailFrom, to, subject, {}};
    // The body ends at its first zero byte, within bodyLength when one is given.
    if (body != nullptr)
        mail.body.assign(body, bodyLength > 0 ? strnlen(body, static_cast<std::size_t>(bodyLength)) : std::strlen(body));

    bool queued = false;
    {
        std::lock_guard lock(m_Mutex);
        if (m_Queue.size() < kMaxQueuedMails) {
            m_Queue.push_back(std::move(mail));
            queued = true;
        }
    }
    if (!queued) {
        // Once per spell: the next mail that finds room ends it.
        if (!m_bQueueFull)
            m_Log.AddStatusLine("ERROR: Mail queue full: mail to " + to + " not sent", true);
        m_bQueueFull = true;
        return false;
    }
    m_bQueueFull = false;
    m_Changed.notify_all();
    return true;
}

bool CStationMail::SendNow(const QueuedMail& mail, std::vector<std::string>& lines) {
    // Each error line with its number is followed by one that says in words what failed.
    const auto why = [&] { return "Mail to " + mail.to + " not sent: " + m_Postie.FailureText(); };
    m_Postie.Connect(mail.server, "25");
    int status = m_Postie.Status();
    if (status <= 0) {
        lines.push_back("ERROR: Can't connect to SMTP server: " + mail.server + ". Error: " + Hex(status));
        lines.push_back(why());
        return false;
    }

    bool loggedOn = true;
    if (!mail.user.empty()) {
        m_Postie.Login(mail.user, mail.password);
        status = m_Postie.Status();
        if (status == platform::smtp::kNoTlsForLogon) {
            // The password never goes in clear; the server may still take the mail without it.
            if (!m_bNoTlsSpell)
                lines.push_back("ERROR: Can't Login to SMTP server: " + mail.server +
                                " without TLS. Mail goes without logging on.");
            m_bNoTlsSpell = true;
        } else if (status < 1) {
            lines.push_back("ERROR: Can't Login to SMTP server: " + mail.server + ". Error: " + Hex(status));
            lines.push_back(why());
            loggedOn = false;
        }
        if (status != platform::smtp::kNoTlsForLogon)
            m_bNoTlsSpell = false;
    }

    if (loggedOn) {
        m_Postie.SendMail(mail.from, mail.to, mail.subject, mail.body, 0, 0);
        status = m_Postie.Status();
        if (status < 1) {
            lines.push_back("ERROR: Can't Send email message. Error: " + Hex(status));
            lines.push_back(why());
        }
    }

    m_Postie.Close();
    return status > 0;
}

void CStationMail::SenderThreadProc() {
    std::unique_lock lock(m_Mutex);
    for (;;) {
        m_Changed.wait(lock, [&] { return !m_Queue.empty() || m_bClosing || m_bCalledOff; });
        if (m_bCalledOff || m_Queue.empty())
            return;
        const QueuedMail mail = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_bSending = true;
        lock.unlock();

        std::vector<std::string> lines;
        const bool sent = SendNow(mail, lines);
        // A mail the close called off is counted, not reported on its own.
        const bool calledOff = !sent && m_Postie.Client().IsCancelled();

        lock.lock();
        m_bSending = false;
        m_bLastMailSent = sent;
        if (calledOff)
            ++m_nUnsent;
        else
            m_Lines.insert(m_Lines.end(), lines.begin(), lines.end());
        m_Changed.notify_all();
    }
}

int CStationMail::PumpStatusLines() {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(m_Mutex);
        lines.swap(m_Lines);
    }
    for (const std::string& line : lines)
        m_Log.AddStatusLine(line, true);
    return static_cast<int>(lines.size());
}

void CStationMail::StopTakingMail() {
    if (m_bStopTaking)
        return;
    m_bStopTaking = true;
    m_nGraceEndsMs = platform::Clock().MonotonicMs() + kStopGraceMs;
    {
        std::lock_guard lock(m_Mutex);
        m_bClosing = true;
    }
    m_Changed.notify_all();
}

void CStationMail::EndSender() {
    StopTakingMail();
    if (!m_Sender.joinable())
        return;
    // The grace runs on the station's clock, in short sleeps rather than one wait, so a test's
    // clock can let it pass at once.
    for (;;) {
        {
            std::lock_guard lock(m_Mutex);
            if (m_Queue.empty() && !m_bSending)
                break;
        }
        const std::uint64_t now = platform::Clock().MonotonicMs();
        if (now >= m_nGraceEndsMs)
            break;
        platform::Clock().SleepMs(static_cast<std::uint32_t>(std::min<std::uint64_t>(m_nGraceEndsMs - now, kStopSliceMs)));
    }
    {
        std::lock_guard lock(m_Mutex);
        m_bCalledOff = true;
        m_nUnsent += static_cast<int>(m_Queue.size());
        m_Queue.clear();
    }
    m_Changed.notify_all();
    // Ends the mail in hand, whatever its server does, within one slice of the client's waits.
    m_Postie.Client().Cancel();
    m_Sender.join();
}

void CStationMail::Stop() {
    EndSender();
    PumpStatusLines();
    int unsent = 0;
    {
        std::lock_guard lock(m_Mutex);
        std::swap(unsent, m_nUnsent);
    }
    if (unsent > 0)
        m_Log.AddStatusLine("ERROR: Email messages not sent at exit: " + std::to_string(unsent), true);
}

bool CStationMail::WaitUntilIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, timeout, [&] { return m_Queue.empty() && !m_bSending; });
}

bool CStationMail::LastMailSent() const {
    std::lock_guard lock(m_Mutex);
    return m_bLastMailSent;
}
