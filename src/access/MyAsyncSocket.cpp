#include "access/MyAsyncSocket.h"

#include "platform/Clock.h"

#include <cstring>

namespace wsa = platform::wsa;

namespace {

constexpr std::size_t kReadBlock = 99999;
constexpr std::size_t kShortestFiledLine = 6;

std::uint8_t SwapHalves(std::uint8_t value) { return static_cast<std::uint8_t>((value << 4) | (value >> 4)); }

} // namespace

CMyAsyncSocket::CMyAsyncSocket(std::uint8_t scrambleStart)
    : m_Pump([this](const platform::PumpEvent& event) { OnPumpEvent(event); }), m_nScrambleStart(scrambleStart),
      m_nSendRunning(scrambleStart), m_nReceiveRunning(scrambleStart) {
    m_Address.sin_family = AF_INET;
    m_Address.sin_addr.s_addr = INADDR_NONE;
}

CMyAsyncSocket::~CMyAsyncSocket() {
    if (m_bSession)
        Disconnect();
    CloseConnection();
}

bool CMyAsyncSocket::EstablishConnection(const std::string& host, int port) {
    CloseConnection();
    m_Address.sin_port = htons(static_cast<std::uint16_t>(port));
    m_nBusyDeadline = platform::Clock().MonotonicMs() + kTimeoutMs;
    m_bBusy = true;
    if (platform::ParseDottedAddress(host, m_Address.sin_addr)) {
        Connect();
    } else if ((m_nLookup = m_Pump.StartLookup(0, host)) == 0) {
        m_bBusy = false;
    }
    WaitWhileBusy();
    m_bSession = m_Connection != 0;
    return m_bSession;
}

void CMyAsyncSocket::Connect() {
    int status = 0;
    m_Connection = m_Pump.OpenAndConnect(0, m_Address, status);
    m_bBusy = m_Connection != 0;
    m_nSendRunning = m_nReceiveRunning = m_nScrambleStart;
}

void CMyAsyncSocket::OnPumpEvent(const platform::PumpEvent& event) {
    if (event.kind == platform::PumpEvent::Kind::Lookup) {
        if (event.lookup != m_nLookup)
            return;
        m_nLookup = 0;
        m_bBusy = false;
        if (event.error == 0) {
            m_Address.sin_addr = event.address;
            Connect();
        }
        return;
    }
    if (event.socket != m_Connection)
        return;
    m_bBusy = false;
    // A connect that failed for any reason leaves nothing to talk to.
    if (event.error == wsa::kConnectionReset || event.error == wsa::kConnectionRefused ||
        (event.event == wsa::kConnect && event.error != 0)) {
        CloseConnection();
        return;
    }
    if (event.error != 0)
        return;
    switch (event.event) {
    case wsa::kRead:
        ReadIncoming();
        break;
    case wsa::kWrite:
        SendPending();
        break;
    case wsa::kClose:
        CloseConnection();
        break;
    default:
        break;
    }
}

void CMyAsyncSocket::WaitWhileBusy() {
    m_Pump.PumpWhile([this] { return m_bBusy && platform::Clock().MonotonicMs() < m_nBusyDeadline; });
    if (m_bBusy) {
        m_bBusy = false;
        m_nLookup = 0;
        CloseConnection();
    }
}

void CMyAsyncSocket::ReadIncoming() {
    std::vector<char> buffer(kReadBlock);
    for (;;) {
        int error = 0;
        const long count = m_Pump.Receive(m_Connection, buffer.data(), buffer.size(), error);
        if (count <= 0)
            return;
        const auto size = static_cast<std::size_t>(count);
        if (m_bBinary) {
            m_Blocks.emplace_back(buffer.begin(), buffer.begin() + count);
            continue;
        }
        if (m_bScramble)
            Unscramble(buffer.data(), size);
        // A line that arrives in pieces is filed once it is whole.
        m_strPartialLine.append(buffer.data(), size);
        std::size_t start = 0;
        for (std::size_t end; (end = m_strPartialLine.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = m_strPartialLine.substr(start, end - start);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            FileLine(std::move(line));
        }
        m_strPartialLine.erase(0, start);
    }
}

void CMyAsyncSocket::FileLine(std::string line) {
    if (line.size() < kShortestFiledLine)
        return;
    if (line[0] == 'C')
        m_CommandLines.push_back(std::move(line));
    else if (line[0] == 'R')
        m_ReplyLines.push_back(std::move(line));
    else
        m_OtherLines.push_back(std::move(line));
}

bool CMyAsyncSocket::SendString(const std::string& text) {
    m_strPending = m_bScramble ? Scrambled(text) : text;
    m_nBusyDeadline = platform::Clock().MonotonicMs() + kTimeoutMs;
    SendPending();
    WaitWhileBusy();
    return m_nSendError == 0;
}

void CMyAsyncSocket::SendPending() {
    m_nSendError = m_Pump.SendFront(m_Connection, m_strPending);
    if (m_nSendError == wsa::kWouldBlock) {
        m_bBusy = true;
    } else if (m_nSendError != 0) {
        m_strError = "Network error";
        m_strPending.clear();
        m_bBusy = false;
    }
}

void CMyAsyncSocket::Disconnect() {
    SendString("QUIT");
    CloseConnection();
    m_bSession = false;
}

void CMyAsyncSocket::CloseConnection() {
    if (m_Connection != 0)
        m_Pump.ShutdownAndClose(m_Connection);
    m_Connection = 0;
}

// Each byte goes into the running value, which goes out with its halves swapped. Every byte is
// sent, a zero among them too.
std::string CMyAsyncSocket::Scrambled(const std::string& text) {
    std::string scrambled(text);
    for (char& c : scrambled) {
        m_nSendRunning ^= static_cast<std::uint8_t>(c);
        c = static_cast<char>(SwapHalves(m_nSendRunning));
    }
    return scrambled;
}

void CMyAsyncSocket::Unscramble(char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        m_nReceiveRunning ^= SwapHalves(static_cast<std::uint8_t>(bytes[i]));
        bytes[i] = static_cast<char>(m_nReceiveRunning);
    }
}
