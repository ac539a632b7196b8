// The event pump: which events a socket gets and when, stale events, the timer that counts only
// while the pump steps, lookups that may outlive their pump, and the WinSock codes of errno.
#include "platform/Clock.h"
#include "platform/EventPump.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using platform::EventPump;
using platform::PumpEvent;
namespace wsa = platform::wsa;

// A loopback listener the pump's sockets connect to.
class Listener {
public:
    Listener() {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        m_address.sin_family = AF_INET;
        m_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof m_address;
        bind(m_fd, reinterpret_cast<sockaddr*>(&m_address), sizeof m_address);
        listen(m_fd, 4);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&m_address), &length);
    }
    ~Listener() { close(m_fd); }
    const sockaddr_in& Address() const { return m_address; }
    int Accept() const { return accept(m_fd, nullptr, nullptr); }

private:
    int m_fd;
    sockaddr_in m_address{};
};

struct Recorder {
    std::vector<PumpEvent> events;
    int ticks = 0;
    EventPump pump{[this](const PumpEvent& event) { events.push_back(event); }, [this] { ++ticks; }};

    // Steps until count events came, for at most a few seconds of the wall's time.
    void StepUntil(std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (events.size() < count && std::chrono::steady_clock::now() < end)
            pump.Step();
    }
};

TEST(EventPumpTest, DataComesBeforeTheCloseAndReadEventsWaitForAReceive) {
    Listener listener;
    Recorder recorder;
    int error = 0;
    const platform::SocketId socket = recorder.pump.OpenStream(7, error);
    ASSERT_NE(socket, 0u);
    const int started = recorder.pump.Connect(socket, listener.Address());
    ASSERT_TRUE(started == 0 || started == wsa::kWouldBlock);
    const int peer = listener.Accept();
    // Connected (unless at once) and free to write; then the data, and the close once.
    std::vector<int> expected{wsa::kWrite, wsa::kRead, wsa::kClose};
    if (started != 0)
        expected.insert(expected.begin(), wsa::kConnect);
    recorder.StepUntil(expected.size() - 2);
    ASSERT_EQ(write(peer, "abc", 3), 3);
    close(peer);
    recorder.StepUntil(expected.size());
    for (int i = 0; i < 20; ++i)
        recorder.pump.Step();
    std::vector<int> kinds;
    for (const PumpEvent& event : recorder.events) {
        EXPECT_EQ(event.channel, 7);
        EXPECT_EQ(event.socket, socket);
        EXPECT_EQ(event.error, 0);
        kinds.push_back(event.event);
    }
    EXPECT_EQ(kinds, expected);

    // The bytes are still there after the close was reported, and then the end.
    char buffer[16];
    EXPECT_EQ(recorder.pump.Receive(socket, buffer, sizeof buffer, error), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(recorder.pump.Receive(socket, buffer, sizeof buffer, error), 0);
}

TEST(EventPumpTest, AnEventForAClosedSocketReachesNobody) {
    Recorder recorder;
    int error = 0;
    const platform::SocketId first = recorder.pump.OpenStream(1, error);
    PumpEvent stale;
    stale.channel = 1;
    stale.socket = first;
    stale.event = wsa::kConnect;
    recorder.pump.Post(stale);
    recorder.pump.Close(first);
    // The system may hand out the same descriptor again; the socket's number is new all the same.
    const platform::SocketId second = recorder.pump.OpenStream(1, error);
    EXPECT_NE(second, first);
    for (int i = 0; i < 5; ++i)
        recorder.pump.Step();
    EXPECT_TRUE(recorder.events.empty());

    int sendError = 0;
    EXPECT_EQ(recorder.pump.Send(first, "x", 1, sendError), -1);
    EXPECT_EQ(sendError, wsa::kNotSocket);
}

TEST(EventPumpTest, TheTimerCountsOnlyTimeSpentStepping) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    Recorder recorder;
    clock.Advance(10000);  // the owner was busy elsewhere
    for (int i = 0; i < 5; ++i)
        recorder.pump.Step();
    EXPECT_EQ(recorder.ticks, 0);

    // 120 ms pass inside a step: two ticks of 50 ms, one after the other.
    EventPump pump([&](const PumpEvent&) { clock.Advance(120); }, [&] { ++recorder.ticks; });
    pump.Post(PumpEvent{PumpEvent::Kind::Lookup});
    for (int i = 0; i < 5; ++i)
        pump.Step();
    EXPECT_EQ(recorder.ticks, 2);
}

TEST(EventPumpTest, ASocketReadyAtEveryStepStillLetsTheTimerTick) {
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    Listener listener;
    int reads = 0;
    int ticks = 0;
    platform::SocketId socket = 0;
    // Each read takes one byte of many and 60 ms: the socket is ready again at once.
    EventPump pump(
        [&](const PumpEvent& event) {
            if (event.event != wsa::kRead)
                return;
            char byte = 0;
            int error = 0;
            pump.Receive(socket, &byte, 1, error);
            clock.Advance(60);
            ++reads;
        },
        [&] { ++ticks; });
    int error = 0;
    socket = pump.OpenStream(1, error);
    ASSERT_NE(socket, 0u);
    pump.Connect(socket, listener.Address());
    const int peer = listener.Accept();
    ASSERT_EQ(write(peer, std::string(1000, 'x').data(), 1000), 1000);
    for (int i = 0; i < 200 && reads < 40; ++i)
        pump.Step();
    close(peer);
    EXPECT_EQ(reads, 40);
    EXPECT_GE(ticks, 30);
}

TEST(EventPumpTest, LookupsPostTheirAnswerAndMayOutliveThePump) {
    {
        Recorder recorder;
        const std::uint64_t lookup = recorder.pump.StartLookup(3, "localhost");
        ASSERT_NE(lookup, 0u);
        recorder.StepUntil(1);
        ASSERT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(recorder.events[0].kind, PumpEvent::Kind::Lookup);
        EXPECT_EQ(recorder.events[0].channel, 3);
        EXPECT_EQ(recorder.events[0].lookup, lookup);
        EXPECT_EQ(recorder.events[0].error, 0);
        EXPECT_EQ(ntohl(recorder.events[0].address.s_addr), INADDR_LOOPBACK);
    }
    // Gone before its lookup answers: the answer has nowhere to go and harms nothing.
    for (int i = 0; i < 20; ++i) {
        Recorder recorder;
        EXPECT_NE(recorder.pump.StartLookup(3, "localhost"), 0u);
    }
}

TEST(WinSockErrorTest, ErrnoValuesBecomeTheCodesTextsPrint) {
    const struct {
        int errnoValue, code;
    } cases[] = {
        {0, 0},           {EAGAIN, 10035},       {EWOULDBLOCK, 10035}, {ECONNABORTED, 10053}, {ECONNRESET, 10054},
        {EPIPE, 10054},   {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061}, {EHOSTUNREACH, 10065}, {ENOTSOCK, 10038},
        {ENOSPC, 10107},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::WinSockError(c.errnoValue), c.code) << c.errnoValue;
}

} // namespace
