#pragma once
#include <string>

#include "access/MailSender.h"

class CStatusLog;

// The sample address of every mail setting, which the operator replaces.
inline constexpr const char* kSampleEmailTo = "newsroom@example.com";

// The station's mail: the [Postiex] settings and one way to send a mail through the mail
// component, connected anew for every mail.
class CStationMail {
public:
    explicit CStationMail(CStatusLog& log) : m_Log(log) {}

    // [Postiex], each key forced.
    void ReadSettings(const std::string& iniPath);

    // One mail to `to` through the [Postiex] server: the body ends at its first zero byte, or
    // within bodyLength when that is above 0. False, with a status line, when it did not go out.
    bool SendPostieMail(const std::string& to, const std::string& subject, const char* body, int bodyLength);

    // Read only when the mail component exists; ours always does.
    bool m_bPostieCreated = true;
    std::string m_strSmtpServer;
    std::string m_strSmtpUser;
    std::string m_strSmtpPassword;
    std::string m_strEmailFrom;
    bool m_bSendStartup = false;
    std::string m_strStartupEmailTo;
    CPostie m_Postie;

private:
    CStatusLog& m_Log;
};
