#include "app/StationMail.h"

#include "foundation/Settings.h"
#include "foundation/StatusLog.h"

#include <cstdio>
#include <cstring>

namespace {

// Sample values that the operator replaces; the mail component logs on with them as written.
constexpr const char* kSampleSmtpServer = "smtp.example.com";
constexpr const char* kSampleUser = "MyUserID";
constexpr const char* kSamplePassword = "Changethis";
constexpr const char* kSampleEmailFrom = "halvor32@example.com";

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

bool CStationMail::SendPostieMail(const std::string& to, const std::string& subject, const char* body, int bodyLength) {
    m_Postie.Connect(m_strSmtpServer, "25");
    int status = m_Postie.Status();
    if (status <= 0) {
        m_Log.AddStatusLine("ERROR: Can't connect to SMTP server: " + m_strSmtpServer + ". Error: " + Hex(status), true);
        return false;
    }

    bool loggedOn = true;
    if (!m_strSmtpUser.empty()) {
        m_Postie.Login(m_strSmtpUser, m_strSmtpPassword);
        status = m_Postie.Status();
        if (status < 1) {
            m_Log.AddStatusLine("ERROR: Can't Login to SMTP server: " + m_strSmtpServer + ". Error: " + Hex(status), true);
            loggedOn = false;
        }
    }

    if (loggedOn) {
        // The body ends at its first zero byte, within bodyLength when one is given.
        std::string text;
        if (body != nullptr)
            text.assign(body, bodyLength > 0 ? strnlen(body, static_cast<std::size_t>(bodyLength)) : std::strlen(body));
        m_Postie.SendMail(m_strEmailFrom, to, subject, text, 0, 0);
        status = m_Postie.Status();
        if (status < 1)
            m_Log.AddStatusLine("ERROR: Can't Send email message. Error: " + Hex(status), true);
    }

    m_Postie.Close();
    return status > 0;
}
