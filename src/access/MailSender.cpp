// The mail component over our own SMTP client.
#include "access/MailSender.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A port number 1 to 65535 written as digits alone.
bool ParsePort(const std::string& text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long value = std::stol(text);
    if (value < 1 || value > 65535)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

bool SplitMailServer(const std::string& server, const std::string& defaultPort, std::string& host,
                     std::uint16_t& port) {
    host = server;
    std::string portText = defaultPort;
    if (!server.empty() && server.front() == '[') {
        const std::size_t close = server.find(']');
        if (close == std::string::npos)
            return false;
        host = server.substr(1, close - 1);
        const std::string rest = server.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            portText = rest.substr(1);
        }
    } else if (std::count(server.begin(), server.end(), ':') == 1) {
        const std::size_t colon = server.find(':');
        host = server.substr(0, colon);
        portText = server.substr(colon + 1);
    }
    return !host.empty() && ParsePort(portText, port);
}

void CPostie::Connect(const std::string& server, const std::string& port) {
    std::string host;
    std::uint16_t number = 0;
    m_strBadServer.clear();
    if (SplitMailServer(server, port, host, number)) {
        m_nStatus = m_Client.Connect(host, number);
    } else {
        m_strBadServer = "\"" + server + "\" is no host, host:port or [address]:port";
        m_nStatus = platform::smtp::kConnectFailed;
    }
}

std::string CPostie::FailureText() const { return m_strBadServer.empty() ? m_Client.FailureText() : m_strBadServer; }

void CPostie::Login(const std::string& user, const std::string& password) { m_nStatus = m_Client.Login(user, password); }

void CPostie::SendMail(const std::string& from, const std::string& to, const std::string& subject,
                       const std::string& body, std::int16_t /*flag1*/, std::int16_t /*flag2*/) {
    m_nStatus = m_Client.Send(from, to, subject, body);
}

void CPostie::Close() { m_Client.Quit(); }
