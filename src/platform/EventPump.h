#pragma once
#include "platform/Socket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <string>

namespace platform {

// What happened on a socket, as Windows Sockets reports it to a window.
namespace wsa {
constexpr int kRead = 0x01;
constexpr int kWrite = 0x02;
constexpr int kConnect = 0x10;
constexpr int kClose = 0x20;
} // namespace wsa

// A socket of a pump, named by its generation: numbers are never used twice, so an event for a
// socket that is gone cannot reach the one that got its descriptor next. 0 is no socket.
using SocketId = std::uint64_t;

struct PumpEvent {
    enum class Kind { Socket, Lookup };
    Kind kind = Kind::Socket;
    int channel = 0;          // the owner's name for whose events these are
    SocketId socket = 0;      // Socket: which one
    int event = 0;            // Socket: wsa::kRead, kWrite, kConnect or kClose
    int error = 0;            // a WinSock code; 0 when all went well
    std::uint64_t lookup = 0; // Lookup: which one
    in_addr address{};        // Lookup: the first IPv4 address of the answer
};

// The hidden window of an object that talks over non-blocking IPv4 sockets, and its wait loop.
// Each Step takes one posted event, else one ready socket, else one tick of the timer, else
// polls for at most 10 ms; a tick that was due while a socket went first goes before the next
// socket. The handlers run inside Step. The timer counts time only while the pump steps, so a
// time-out counted in its ticks keeps its length however long the owner spends elsewhere. Host
// lookups run on threads of their own and post their answer; the pump may go before them. Read,
// write and close events follow Windows Sockets: a read event comes again only after a Receive,
// a write event after a connect and after a Send that would block, a close event once.
class EventPump {
public:
    static constexpr std::uint64_t kMaxPollMs = 10;

    // Without onTimer the pump has no timer.
    EventPump(std::function<void(const PumpEvent&)> onEvent, std::function<void()> onTimer = {},
              std::uint64_t timerMs = 50);
    ~EventPump();
    EventPump(const EventPump&) = delete;
    EventPump& operator=(const EventPump&) = delete;

    // A TCP socket whose events go to channel; 0, with the WinSock code in error, when none.
    SocketId OpenStream(int channel, int& error);
    // 0 when connected at once (no connect event follows: the caller may post one),
    // wsa::kWouldBlock when a connect event will tell, or the WinSock code of the failure.
    int Connect(SocketId socket, const sockaddr_in& address);
    // A socket of channel connecting to address: its number, with status 0 when it connected at
    // once (a connect event is posted, as Windows Sockets would) or wsa::kWouldBlock when the
    // connect event will tell; 0 with the WinSock code of the failure in status, the socket gone.
    SocketId OpenAndConnect(int channel, const sockaddr_in& address, int& status);
    // Bytes moved, or -1 with the WinSock code in error. Receive answers 0 at the peer's close.
    long Send(SocketId socket, const void* data, std::size_t count, int& error);
    long Receive(SocketId socket, void* buffer, std::size_t count, int& error);
    // Sends from the front of pending until it is empty (0) or a send fails: its WinSock code,
    // wsa::kWouldBlock when a write event will say that more may go.
    int SendFront(SocketId socket, std::string& pending);
    void Close(SocketId socket);
    void ShutdownAndClose(SocketId socket);
    bool IsOpen(SocketId socket) const { return m_sockets.count(socket) != 0; }

    // From the owner's own thread.
    void Post(const PumpEvent& event);
    // Looks up host's IPv4 address; the answer comes as a Lookup event on channel with this
    // lookup's number, error wsa::kHostNotFound when there is none. 0 when it could not start.
    std::uint64_t StartLookup(int channel, const std::string& host);

    void Step();
    template <typename Condition> void PumpWhile(Condition condition) {
        while (condition())
            Step();
    }

private:
    struct Entry;
    struct Mailbox;
    void StepOnce();
    void Tick();
    bool TakePosted(PumpEvent& event);
    bool TakeReadySocket(PumpEvent& event, std::uint64_t waitMs);
    Entry* Find(SocketId socket);

    std::function<void(const PumpEvent&)> m_onEvent;
    std::function<void()> m_onTimer;
    std::uint64_t m_timerMs;
    std::uint64_t m_runningMs = 0;  // clock time spent inside Step
    std::uint64_t m_nextTickMs;
    bool m_tickWaited = false;      // the last step served a socket while a tick was due
    int m_depth = 0;                // a handler may wait in a step of its own
    std::shared_ptr<Mailbox> m_mailbox;
    std::map<SocketId, std::unique_ptr<Entry>> m_sockets;
    SocketId m_lastSocket = 0;
    SocketId m_lastServed = 0;
    std::uint64_t m_lastLookup = 0;
};

} // namespace platform
