#pragma once
#include "platform/EventPump.h"

#include <cstdint>
#include <string>
#include <vector>

// A TCP client with its own event pump, built like the FTP client's control connection. Every
// capture service owns one; nothing connects through it yet, so a service that is made and
// deleted costs a few members and nothing on the network. Its waits give up at deadlines checked
// while they pump, so an idle one has no timer at all.
class CMyAsyncSocket {
public:
    static constexpr std::uint8_t kScrambleStart = 0xA5;
    static constexpr std::uint64_t kTimeoutMs = 60000;

    // scrambleStart: where the running value of the scrambling starts, both ways.
    explicit CMyAsyncSocket(std::uint8_t scrambleStart = kScrambleStart);
    ~CMyAsyncSocket();
    CMyAsyncSocket(const CMyAsyncSocket&) = delete;
    CMyAsyncSocket& operator=(const CMyAsyncSocket&) = delete;

    // Connects to a dotted address or a host name and waits for the outcome; TRUE when connected.
    bool EstablishConnection(const std::string& host, int port);
    // Takes what has arrived: blocks in binary mode, else lines filed by their first character.
    void ReadIncoming();
    // Sends text as it is (scrambled when asked; no line end is added) and waits until it went.
    bool SendString(const std::string& text);
    void SendPending();
    void WaitWhileBusy();
    // "QUIT", then the connection is closed.
    void Disconnect();

    bool m_bScramble = false;
    bool m_bBinary = false;
    std::string m_strError;                      // "Network error" after a failed send
    std::vector<std::string> m_CommandLines;     // lines that start with 'C'
    std::vector<std::string> m_ReplyLines;       // lines that start with 'R'
    std::vector<std::string> m_OtherLines;
    std::vector<std::vector<char>> m_Blocks;     // what came in binary mode, one block per read

private:
    void OnPumpEvent(const platform::PumpEvent& event);
    void Connect();
    void FileLine(std::string line);
    void CloseConnection();
    std::string Scrambled(const std::string& text);
    void Unscramble(char* bytes, std::size_t count);

    platform::EventPump m_Pump;
    std::uint8_t m_nScrambleStart;
    std::uint8_t m_nSendRunning;
    std::uint8_t m_nReceiveRunning;
    bool m_bSession = false;                     // a connection was made and not yet ended
    bool m_bBusy = false;
    std::uint64_t m_nBusyDeadline = 0;
    std::uint64_t m_nLookup = 0;
    sockaddr_in m_Address{};
    platform::SocketId m_Connection = 0;
    std::string m_strPending;
    int m_nSendError = 0;
    std::string m_strPartialLine;
};
