#pragma once
#include <cstdint>
#include <string>

#include "platform/SmtpClient.h"

// The host and port of a mail server text: "host", "host:port", "[v6 address]" or
// "[v6 address]:port" (a bare v6 address has no port); defaultPort where the text names none.
// False when the host is empty or the port is not 1 to 65535 written as digits alone.
bool SplitMailServer(const std::string& server, const std::string& defaultPort, std::string& host,
                     std::uint16_t& port);

// The mail component the main dialog drives: connect, status, login, send and close, each a call
// of its own, with the status of the last one to read in between. It sends through our own SMTP
// client; the server text may name a port as "host:port" (or "[v6 address]:port"), which wins
// over the port argument.
class CPostie {
public:
    void Connect(const std::string& server, const std::string& port);
    // Above 0: the previous call worked. 0 before any call; see platform::smtp for the rest.
    int Status() const { return m_nStatus; }
    void Login(const std::string& user, const std::string& password);
    // The two flags are always 0 from the station and change nothing here.
    void SendMail(const std::string& from, const std::string& to, const std::string& subject, const std::string& body,
                  std::int16_t flag1, std::int16_t flag2);
    void Close();

    platform::SmtpClient& Client() { return m_Client; }
    // What the last call that failed came to, in words (platform::SmtpClient::FailureText).
    std::string FailureText() const;

private:
    platform::SmtpClient m_Client;
    std::string m_strBadServer;  // the server text of the last Connect could not be read
    int m_nStatus = platform::smtp::kNotConnected;
};
