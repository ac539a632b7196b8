// The FTP client's control connection: its pump and timer, commands and replies, logon and log-off.
#include "access/FtpClient.h"

#include "access/FtpReply.h"
#include "foundation/Globals.h"
#include "platform/Clock.h"

#include <algorithm>

namespace wsa = platform::wsa;

namespace {

constexpr std::size_t kReceiveBuffer = kFtpReplyLineLimit + 1;

// text with every occurrence of secret as "****".
std::string MaskedText(std::string text, const std::string& secret) {
    if (secret.empty())
        return text;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 4))
        text.replace(at, secret.size(), "****");
    return text;
}

// Takes 50 ms of a running time-out; true when that ended it.
bool CountDown(std::uint32_t& timeout) {
    if (timeout == 0)
        return false;
    timeout -= std::min<std::uint32_t>(timeout, CFtpClient::kTimerMs);
    return timeout == 0;
}

} // namespace

CFtpClient::CFtpClient()
    : m_Pump([this](const platform::PumpEvent& event) { OnPumpEvent(event); }, [this] { OnTimer(); }, kTimerMs) {
    m_ControlAddress.sin_family = AF_INET;
    m_ControlAddress.sin_addr.s_addr = INADDR_NONE;
}

CFtpClient::~CFtpClient() {
    if (m_bLoggedOn)
        LogOff();
    CloseSockets();
}

void CFtpClient::OnPumpEvent(const platform::PumpEvent& event) {
    if (event.kind == platform::PumpEvent::Kind::Lookup) {
        // An answer we stopped waiting for has nothing left to connect.
        if (event.lookup == m_nLookup)
            OnWinsockLookup(event);
    } else if (event.channel == kControlChannel && event.socket == m_ControlSocket) {
        OnWinsockNotify(event.event, event.error);
    } else if (event.channel == kDataChannel && event.socket == m_DataSocket) {
        OnWinsockDataNotify(event.event, event.error);
    }
}

void CFtpClient::OnTimer() {
    if (CountDown(m_nConnectTimeout) && m_bBusy) {
        if (m_ControlSocket == 0 || m_nLookup != 0)
            m_nConnectError = wsa::kTimedOut;
        m_bBusy = false;
        m_nLookup = 0;
        CloseControlSocket();
    }
    CountDown(m_nReplyTimeout);
    if (CountDown(m_nDataTimeout) && DataBusy()) {
        m_bDataConnecting = m_bDataReceiving = m_bDataSending = false;
        CloseDataSocket();
    }
}

bool CFtpClient::Cancelled() const {
    return StopAsked() || (m_nDeadlineMs != 0 && platform::Clock().MonotonicMs() >= m_nDeadlineMs);
}

void CFtpClient::WaitWhileConnecting() {
    m_Pump.PumpWhile([this] { return m_bBusy && !Cancelled(); });
    // Stopped with a lookup, a connect or half a command under way.
    if (m_bBusy)
        DropControlConnection();
}

// The reply time-out runs for the whole reply (ReadResponeString sets it), not for each line.
void CFtpClient::WaitForReply() {
    // A closed connection brings no more replies: a refused connect or a server that went away
    // ends the wait at once.
    m_Pump.PumpWhile([this] {
        return m_ReplyQueue.empty() && m_nReplyTimeout != 0 && m_ControlSocket != 0 && !Cancelled();
    });
}

void CFtpClient::OpenControlChannel(const std::string& host, int port) {
    // A new connection starts clean: nothing of an old one may pass for its replies.
    CloseControlSocket();
    m_ReplyQueue.clear();
    m_strPartialLine.clear();
    m_bAwaitingReply = true;  // the greeting
    m_nConnectError = 0;
    m_strNoReply.clear();
    m_strControlHost = host;
    m_ControlAddress.sin_port = htons(static_cast<std::uint16_t>(port));
    m_bBusy = true;
    LookupAddress();
}

void CFtpClient::LookupAddress() {
    m_ControlAddress.sin_family = AF_INET;
    if (platform::ParseDottedAddress(m_strControlHost, m_ControlAddress.sin_addr)) {
        EstablishConnection();
        return;
    }
    m_nLookup = m_Pump.StartLookup(kControlChannel, m_strControlHost);
    if (m_nLookup == 0) {
        m_nConnectError = wsa::kHostNotFound;
        m_bBusy = false;
        return;
    }
    m_nConnectTimeout = kTimeoutMs;
    WaitWhileConnecting();
}

void CFtpClient::OnWinsockLookup(const platform::PumpEvent& event) {
    m_bBusy = false;
    m_nConnectTimeout = 0;
    m_nLookup = 0;
    if (event.error != 0) {
        m_nConnectError = event.error;
        return;
    }
    m_ControlAddress.sin_addr = event.address;
    EstablishConnection();
}

bool CFtpClient::EstablishConnection() {
    int status = 0;
    m_ControlSocket = m_Pump.OpenAndConnect(kControlChannel, m_ControlAddress, status);
    if (status == wsa::kWouldBlock) {
        m_nConnectTimeout = kTimeoutMs;
        m_bBusy = true;
    } else if (m_ControlSocket == 0) {
        m_nConnectError = status;
        m_bBusy = false;
    }
    return m_ControlSocket != 0;
}

void CFtpClient::OnWinsockNotify(int event, int error) {
    m_bBusy = false;
    m_nConnectTimeout = 0;
    if (error != 0) {
        if (event == wsa::kConnect)
            m_nConnectError = error;
        if (error == wsa::kConnectionReset || error == wsa::kConnectionRefused)
            CloseControlSocket();
        return;
    }
    switch (event) {
    case wsa::kRead:
        ReadReply();
        break;
    case wsa::kWrite:
        WriteCommandString2();
        break;
    case wsa::kClose:
        ServerClosed();
        break;
    default:
        break;
    }
}

bool CFtpClient::WriteCommandString(const std::string& command) {
    if (command.empty())
        return true;
    // A name must not carry a second command in with it.
    if (command.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
        return false;
    // Out of step, the command's reply could not be told from an old one: the session goes and
    // the send below fails as on a closed connection.
    if (m_ControlSocket != 0 && !RepliesInStep())
        DropControlConnection();
    m_strPendingCommand = command + "\r\n";
    WriteCommandString2();
    WaitWhileConnecting();
    if (m_nSendError != 0)
        return false;
    m_bAwaitingReply = true;
    return true;
}

bool CFtpClient::RepliesInStep() {
    // What the server sent while nobody asked is still in the socket: take it now.
    if (!m_bAwaitingReply)
        ReadReply();
    return !m_bAwaitingReply && m_ReplyQueue.empty() && m_strPartialLine.empty();
}

void CFtpClient::DropControlConnection() {
    m_bBusy = false;
    m_nLookup = 0;
    m_nConnectTimeout = 0;
    m_strPendingCommand.clear();
    CloseControlSocket();
    m_ReplyQueue.clear();
    m_strPartialLine.clear();
    m_bAwaitingReply = false;
    m_bLoggedOn = false;
}

void CFtpClient::WriteCommandString2() {
    if (m_strPendingCommand.empty()) {
        m_bBusy = false;
        return;
    }
    m_nSendError = m_Pump.SendFront(m_ControlSocket, m_strPendingCommand);
    if (m_nSendError == 0) {
        m_tLastCommand = GetTickCount64Wrap();
        if (m_OnCommandSent)
            m_OnCommandSent();
    } else if (m_nSendError == wsa::kWouldBlock) {
        // The next write event sends the rest.
        m_bBusy = true;
        m_nConnectTimeout = kTimeoutMs;
    } else {
        m_strRetMsg = "Network error";
        m_strPendingCommand.clear();
        m_nConnectTimeout = 0;
        m_bBusy = false;
    }
}

void CFtpClient::ReadReply() {
    m_bBusy = false;
    m_nConnectTimeout = 0;
    char buffer[kReceiveBuffer];
    for (;;) {
        int error = 0;
        const long count = m_Pump.Receive(m_ControlSocket, buffer, sizeof buffer - 1, error);
        if (count == 0) {
            ServerClosed();
            return;
        }
        if (count < 0)
            return;
        QueueReplyBytes(buffer, static_cast<std::size_t>(count));
        // Lines to take: the rest waits for the next read event, or a server that sends faster
        // than we read would keep us here for ever.
        if (!m_ReplyQueue.empty())
            return;
    }
}

void CFtpClient::QueueReplyBytes(const char* bytes, std::size_t count) {
    QueueFtpReplyLines(m_strPartialLine, bytes, count, m_ReplyQueue);
}

// What came last without its line feed is the server's last word.
void CFtpClient::ServerClosed() {
    if (!m_strPartialLine.empty())
        QueueReplyBytes("\n", 1);
    CloseControlSocket();
}

bool CFtpClient::GetReplyLine() {
    WaitForReply();
    m_nConnectTimeout = 0;
    // A piece of a line too long to be a reply is no reply, whatever it starts with: the rest of
    // its line would answer the next command.
    m_bReplyCut = !m_ReplyQueue.empty() && m_ReplyQueue.front().cut;
    if (m_ReplyQueue.empty() || m_nReplyTimeout == 0 || Cancelled() || m_bReplyCut) {
        // No class either: a failed read must not pass for the reply before it.
        m_strRetMsg.clear();
        m_nReplyClass = 0;
        // Said now: the connection may go before anyone asks.
        m_strNoReply = WhyNoReplyNow();
        return false;
    }
    m_strNoReply.clear();
    m_strRetMsg = std::move(m_ReplyQueue.front().text);
    m_ReplyQueue.pop_front();
    m_nReplyClass = FtpReplyClass(m_strRetMsg);
    return true;
}

bool CFtpClient::ReadResponeString() {
    m_nReplyTimeout = kTimeoutMs;
    const bool whole = ReadWholeReply();
    m_nReplyTimeout = 0;
    if (!whole) {
        // Its lines may still come and would answer the next command. A server that closed the
        // connection has ended it itself.
        if (m_ControlSocket != 0)
            DropControlConnection();
        return false;
    }
    // A preliminary reply (1xx) has another after it.
    m_bAwaitingReply = m_nReplyClass == 1;
    return true;
}

bool CFtpClient::ReadWholeReply() {
    if (!GetReplyLine())
        return false;
    if (OpensMultiLineReply(m_strRetMsg)) {
        const int code = FtpReplyCode(m_strRetMsg);
        do {
            if (!GetReplyLine())
                return false;
        } while (!ClosesMultiLineReply(m_strRetMsg, code));
    }
    return true;
}

bool CFtpClient::FtpCommand(const std::string& command, int expectedClass) {
    if (!command.empty() && !WriteCommandString(command))
        return false;
    return ReadResponeString() && m_nReplyClass == expectedClass;
}

bool CFtpClient::LogOnToServer(const std::string& host, int port, const std::string& user, const std::string& password,
                               const std::string& account) {
    const bool same = host == m_strHost && port == m_nPort && user == m_strUser && password == m_strPassword &&
                      account == m_strAccount;
    if (m_bLoggedOn && same)
        return true;
    if (m_bLoggedOn)
        LogOff();

    OpenControlChannel(host, port);
    bool loggedOn = false;
    std::string failure;
    if (!FtpCommand("", 2)) {
        failure = ReplyText();
    } else {
        const std::string steps[] = {"USER " + user, "PASS " + password, "ACCT " + account};
        for (int step = 0; step < 3; ++step) {
            if (!WriteCommandString(steps[step])) {
                failure = steps[step].find_first_of(std::string("\r\n\0", 3)) != std::string::npos
                              ? "The user, password or account holds a line break."
                              : "The server closed the connection.";
                break;
            }
            if (!ReadResponeString()) {
                failure = NoReplyText();
                break;
            }
            if (m_nReplyClass == 2) {
                loggedOn = true;
                break;
            }
            if (m_nReplyClass != 3 || step == 2) {
                failure = ReplyText();
                break;
            }
        }
    }
    if (!loggedOn) {
        // A server may repeat what it was sent.
        m_strFailure = MaskedText(failure, password);
        m_strRetMsg = "Logon failed";
        m_bLoggedOn = false;
        // A session that never was holds no connection open.
        CloseControlSocket();
        return false;
    }
    m_strHost = host;
    m_nPort = port;
    m_strUser = user;
    m_strPassword = password;
    m_strAccount = account;
    m_bLoggedOn = true;
    m_strFailure.clear();
    return true;
}

std::string CFtpClient::NoReplyText() const { return m_strNoReply.empty() ? WhyNoReplyNow() : m_strNoReply; }

std::string CFtpClient::WhyNoReplyNow() const {
    if (StopAsked())
        return "The station stopped waiting.";
    if (Cancelled())
        return "The deadline passed.";
    if (m_nConnectError != 0) {
        const std::string reason = platform::WinSockErrorText(m_nConnectError);
        if (m_nConnectError == wsa::kHostNotFound)
            return "Cannot find " + m_strControlHost + ": " + reason + ".";
        return "Cannot connect to " + m_strControlHost + " port " +
               std::to_string(ntohs(m_ControlAddress.sin_port)) + ": " + reason + ".";
    }
    if (m_bReplyCut)
        return "A reply line was longer than " + std::to_string(kFtpReplyLineLimit) + " bytes.";
    if (m_ControlSocket == 0)
        return "The server closed the connection.";
    return "No whole reply came within " + std::to_string(kTimeoutMs / 1000) + " s.";
}

std::string CFtpClient::ReplyText() const {
    if (m_nReplyClass == 0)
        return NoReplyText();
    std::string said = m_strRetMsg;
    while (!said.empty() && (said.back() == '\r' || said.back() == ' '))
        said.pop_back();
    return "The server said: " + said + (said.ends_with('.') ? "" : ".");
}

void CFtpClient::LogOff() {
    WriteCommandString("QUIT");
    CloseDataSocket();
    CloseControlSocket();
    m_bLoggedOn = false;
}

void CFtpClient::CloseSockets() {
    CloseDataSocket();
    CloseControlSocket();
}

void CFtpClient::CloseDataSocket() {
    if (m_DataSocket != 0)
        m_Pump.Close(m_DataSocket);
    m_DataSocket = 0;
}

void CFtpClient::CloseControlSocket() {
    if (m_ControlSocket != 0)
        m_Pump.Close(m_ControlSocket);
    m_ControlSocket = 0;
}
