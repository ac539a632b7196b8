/*
 * Runs a single-threaded poll loop that imitates the Windows Sockets window messages for
 * non-blocking IPv4 sockets. Each socket's Entry records which events are armed and turns poll
 * results into one wsa event at a time; Send and Receive re-arm events as Windows would. Posted
 * events and host-lookup answers come in through a mutex-guarded Mailbox. Step serves posted
 * events first, then ready sockets in rotation, then the timer.
 */
#include "platform/EventPump.h"

#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/HostLookup.h"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <poll.h>
#include <vector>

namespace platform {

struct EventPump::Entry {
    enum class State { Idle, Connecting, Connected, Failed };
    Socket socket;
    int channel = 0;
    State state = State::Idle;
    bool readArmed = false;
    bool writeArmed = false;
    bool closeReported = false;
    bool ended = false;  // a receive met the peer's close or an error: nothing more to read
    int lastError = 0;   // errno of the receive or send that failed

    // Connecting waits only for writability, which is how a nonblocking connect reports its end;
    // Idle and Failed sockets ask for nothing. POLLRDHUP is asked for until the close has been
    // reported once.
    short Interest() const {
        if (state == State::Connecting)
            return POLLOUT;
        if (state != State::Connected)
            return 0;
        return static_cast<short>((readArmed && !ended ? POLLIN : 0) | (writeArmed ? POLLOUT : 0) |
                                  (closeReported ? 0 : POLLRDHUP));
    }

    // The one event revents stands for, if any: data before the close, so nothing is lost.
    bool Translate(short revents, int& event, int& error) {
        const short trouble = POLLERR | POLLHUP;
        // POLLERR or POLLHUP also ends a connect. The pending socket error then decides the
        // outcome: success arms read and write at once, as a Windows connect event does, and
        // anything else fails the socket.
        if (state == State::Connecting) {
            if ((revents & (POLLOUT | trouble)) == 0)
                return false;
            const int pending = socket.PendingError();
            event = wsa::kConnect;
            error = WinSockError(pending);
            state = pending == 0 ? State::Connected : State::Failed;
            readArmed = writeArmed = pending == 0;
            return true;
        }
        // Read is tried before write and close, so data that came with the peer's close is
        // reported and read before the close event.
        if (readArmed && !ended && (revents & (POLLIN | trouble)) != 0) {
            readArmed = false;
            event = wsa::kRead;
            error = 0;
            return true;
        }
        if (writeArmed && (revents & (POLLOUT | trouble)) != 0) {
            writeArmed = false;
            event = wsa::kWrite;
            error = 0;
            return true;
        }
        if (!closeReported && (revents & (POLLRDHUP | trouble)) != 0) {
            closeReported = true;
            event = wsa::kClose;
            // The close event's code is the errno of a failed send or receive if there was one,
            // else the pending socket error on POLLERR, else 0 for an orderly close.
            error = WinSockError(lastError != 0 ? lastError : (revents & POLLERR) != 0 ? socket.PendingError() : 0);
            return true;
        }
        return false;
    }
};

// Posted events; lookups that outlive the pump still have somewhere to put their answer. The
// descriptor that wakes the pump for them is made with the first lookup, so a pump that never
// looks anything up (most of them) holds none.
struct EventPump::Mailbox {
    std::mutex mutex;
    std::deque<PumpEvent> events;
    std::unique_ptr<Event> wake;  // set before any lookup thread starts, kept until the end

    void Put(const PumpEvent& event) {
        std::lock_guard lock(mutex);
        events.push_back(event);
        // wake is null until the first lookup, so events posted before then wake no poll;
        // TakePosted still finds them at the start of the next step.
        if (wake)
            wake->Set();
    }
    int WakeFd() const { return wake ? wake->Fd() : -1; }
};

EventPump::EventPump(std::function<void(const PumpEvent&)> onEvent, std::function<void()> onTimer,
                     std::uint64_t timerMs)
    : m_onEvent(std::move(onEvent)), m_onTimer(std::move(onTimer)), m_timerMs(timerMs), m_nextTickMs(timerMs),
      m_mailbox(std::make_shared<Mailbox>()) {}

EventPump::~EventPump() = default;

EventPump::Entry* EventPump::Find(SocketId socket) {
    const auto found = m_sockets.find(socket);
    return found == m_sockets.end() ? nullptr : found->second.get();
}

SocketId EventPump::OpenStream(int channel, int& error) {
    auto entry = std::make_unique<Entry>();
    if (!entry->socket.Open(AF_INET, SOCK_STREAM)) {
        error = WinSockError(errno);
        return 0;
    }
    entry->channel = channel;
    const SocketId id = ++m_lastSocket;
    m_sockets.emplace(id, std::move(entry));
    error = 0;
    return id;
}

int EventPump::Connect(SocketId socket, const sockaddr_in& address) {
    Entry* entry = Find(socket);
    if (entry == nullptr)
        return wsa::kNotSocket;
    const int started = entry->socket.StartConnect(reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // A connect that finished at once arms read and write here, because no POLLOUT will bring a
    // connect event for it.
    if (started == 0) {
        entry->state = Entry::State::Connected;
        entry->readArmed = entry->writeArmed = true;
        return 0;
    }
    if (started == EINPROGRESS) {
        entry->state = Entry::State::Connecting;
        return wsa::kWouldBlock;
    }
    entry->state = Entry::State::Failed;
    return WinSockError(started);
}

SocketId EventPump::OpenAndConnect(int channel, const sockaddr_in& address, int& status) {
    const SocketId socket = OpenStream(channel, status);
    if (socket == 0)
        return 0;
    status = Connect(socket, address);
    if (status == 0) {
        PumpEvent connected;
        connected.channel = channel;
        connected.socket = socket;
        connected.event = wsa::kConnect;
        Post(connected);
    } else if (status != wsa::kWouldBlock) {
        Close(socket);
        return 0;
    }
    return socket;
}

int EventPump::SendFront(SocketId socket, std::string& pending) {
    while (!pending.empty()) {
        int error = 0;
        const long sent = Send(socket, pending.data(), pending.size(), error);
        if (sent < 0)
            return error;
        // A partial send drops only the bytes that went; the loop retries the rest until a send
        // fails, wsa::kWouldBlock included.
        pending.erase(0, static_cast<std::size_t>(sent));
    }
    return 0;
}

long EventPump::Send(SocketId socket, const void* data, std::size_t count, int& error) {
    Entry* entry = Find(socket);
    if (entry == nullptr) {
        error = wsa::kNotSocket;
        return -1;
    }
    const ssize_t sent = entry->socket.Send(data, count);
    if (sent >= 0) {
        error = 0;
        return static_cast<long>(sent);
    }
    error = WinSockError(errno);
    // Would-block arms the write event so that a later POLLOUT tells the caller to send again; any
    // other error is kept for the close event's code.
    if (error == wsa::kWouldBlock)
        entry->writeArmed = true;
    else
        entry->lastError = errno;
    return -1;
}

long EventPump::Receive(SocketId socket, void* buffer, std::size_t count, int& error) {
    Entry* entry = Find(socket);
    if (entry == nullptr) {
        error = wsa::kNotSocket;
        return -1;
    }
    const ssize_t received = entry->socket.Receive(buffer, count);
    error = received < 0 ? WinSockError(errno) : 0;
    // Data or would-block re-arm the read event. A 0 for a nonzero count is the peer's close and a
    // failure is an error; either one ends reading for good. A 0 from a zero-byte Receive changes
    // nothing.
    if (received > 0 || error == wsa::kWouldBlock) {
        entry->readArmed = true;
    } else if (count > 0 || received < 0) {
        entry->ended = true;
        entry->readArmed = false;
        if (received < 0)
            entry->lastError = errno;
    }
    return static_cast<long>(received);
}

void EventPump::Close(SocketId socket) { m_sockets.erase(socket); }

void EventPump::ShutdownAndClose(SocketId socket) {
    if (Entry* entry = Find(socket))
        entry->socket.ShutdownAndClose();
    m_sockets.erase(socket);
}

void EventPump::Post(const PumpEvent& event) { m_mailbox->Put(event); }

std::uint64_t EventPump::StartLookup(int channel, const std::string& host) {
    // The wake event is made on the owner's thread before any lookup thread that will call Put can
    // start.
    if (!m_mailbox->wake)
        m_mailbox->wake = std::make_unique<Event>();
    const std::uint64_t lookup = ++m_lastLookup;
    const bool started =
        StartHostLookup(host, "", AF_INET, SOCK_STREAM, [mailbox = m_mailbox, channel, lookup](AddressList answer) {
            PumpEvent event;
            event.kind = PumpEvent::Kind::Lookup;
            event.channel = channel;
            event.lookup = lookup;
            // Only an IPv4 first answer gives an address; no answer, or an answer of another
            // family, is reported as wsa::kHostNotFound.
            if (answer && answer->ai_family == AF_INET)
                event.address = reinterpret_cast<const sockaddr_in*>(answer->ai_addr)->sin_addr;
            else
                event.error = wsa::kHostNotFound;
            mailbox->Put(event);
        });
    return started ? lookup : 0;
}

bool EventPump::TakePosted(PumpEvent& event) {
    std::lock_guard lock(m_mailbox->mutex);
    while (!m_mailbox->events.empty()) {
        event = m_mailbox->events.front();
        m_mailbox->events.pop_front();
        // An event for a socket closed since it was posted has nobody to go to.
        if (event.kind != PumpEvent::Kind::Socket || m_sockets.count(event.socket) != 0)
            return true;
    }
    // The wake event is reset only once the queue is empty, under the same lock that Put sets it
    // under, so no post can slip in between and be left without a wake.
    if (m_mailbox->wake)
        m_mailbox->wake->Reset();
    return false;
}

bool EventPump::TakeReadySocket(PumpEvent& event, std::uint64_t waitMs) {
    std::vector<pollfd> fds;
    std::vector<SocketId> ids;
    fds.reserve(m_sockets.size() + 1);
    ids.reserve(m_sockets.size());
    // Slot 0 holds the mailbox's wake descriptor, or -1, which poll skips; socket i sits at slot
    // i+1.
    fds.push_back({m_mailbox->WakeFd(), POLLIN, 0});
    for (const auto& [id, entry] : m_sockets) {
        const short interest = entry->Interest();
        // A socket that wants nothing stays out, or its hang-up would wake every poll.
        fds.push_back({interest != 0 ? entry->socket.Fd() : -1, interest, 0});
        ids.push_back(id);
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(waitMs)) <= 0)
        return false;
    // Round the sockets so that a busy one cannot starve the others.
    const std::size_t count = ids.size();
    // Starts with the first id above the last one served and wraps to the lowest. With ids 3, 5
    // and 8, and 5 served last, the order is 8, 3, 5 (map keys come sorted).
    const std::size_t first = static_cast<std::size_t>(
        std::upper_bound(ids.begin(), ids.end(), m_lastServed) - ids.begin());
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = (first + i) % count;
        const short revents = fds[at + 1].revents;
        int kind = 0, error = 0;
        // Only one event is taken per step; other ready sockets are polled again in the next step.
        if (revents != 0 && m_sockets.at(ids[at])->Translate(revents, kind, error)) {
            m_lastServed = ids[at];
            event = PumpEvent{};
            event.channel = m_sockets.at(ids[at])->channel;
            event.socket = ids[at];
            event.event = kind;
            event.error = error;
            return true;
        }
    }
    return false;
}

void EventPump::StepOnce() {
    PumpEvent event;
    if (TakePosted(event)) {
        m_onEvent(event);
        return;
    }
    const bool timerDue = m_onTimer && m_runningMs >= m_nextTickMs;
    // A peer that keeps its socket ready at every step must not hold the timer, and with it every
    // time-out, off for ever: a tick that waited behind a socket goes first.
    if (timerDue && m_tickWaited) {
        Tick();
        return;
    }
    // With a tick due, the poll only looks (0 ms). Otherwise it waits until the next tick, capped
    // at 10 ms: with timer 50, running 38 and next 50 it waits min(10, 12) = 10.
    const std::uint64_t waitMs = timerDue ? 0 : m_onTimer ? std::min(kMaxPollMs, m_nextTickMs - m_runningMs) : kMaxPollMs;
    if (TakeReadySocket(event, waitMs)) {
        m_tickWaited = timerDue;
        m_onEvent(event);
        return;
    }
    if (timerDue)
        Tick();
}

void EventPump::Tick() {
    m_tickWaited = false;
    // The next tick is counted from the last one, not from now. A late tick therefore does not
    // shift the later ones, and a pump that falls behind ticks once per step until it catches up.
    m_nextTickMs += m_timerMs;
    m_onTimer();
}

void EventPump::Step() {
    const std::uint64_t start = Clock().MonotonicMs();
    ++m_depth;
    StepOnce();
    --m_depth;
    // Only the outermost Step adds its time, so a handler that steps the pump inside another step
    // is not counted twice.
    if (m_depth == 0)
        m_runningMs += Clock().MonotonicMs() - start;
}

} // namespace platform
