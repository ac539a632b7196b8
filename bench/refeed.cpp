// Time per story on the dialog thread: the refeed step of a now-playing story with all four
// targets (a pseudo-terminal, a UDP socket, an HTTP responder on loopback and a file), beside the
// pipeline pass that appends the same story to a wire file.
#include "BenchSupport.h"
#include "app/Halvor32Dlg.h"
#include "capture/ComPort.h"
#include "capture/WireService.h"
#include "foundation/StatusLog.h"
#include "nowplaying/NowPlayingParsers.h"
#include "nowplaying/RefeedSenders.h"
#include "nowplaying/UrlRefeedRequests.h"
#include "platform/Profile.h"
#include "platform/SerialDevice.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kMessage =
    "DMa=1&artist=Sting&song_title=Desert Rose&album=Brand New Day&duration=285&b=2&c=3\n";

// Hands out the now-playing message as one story and parses it as the type-106 parser does.
class NowPlayingService : public benchsupport::TextStoryService {
public:
    NowPlayingService() : TextStoryService(kMessage, "\n") {}
    int ParseStory() override {
        std::size_t start = 0;
        m_Header.szSlug[0] = '\0';
        return ParseQueryLine(std::string_view(m_szStory.get(), static_cast<std::size_t>(m_nStoryLength)), m_Refeed,
                              start) == NowPlayingVerdict::Keep;
    }
};

// A thread that drains a descriptor (the pseudo-terminal's far end, the UDP socket) or answers
// every connection of a listening socket with an empty 200, until it is stopped.
class Peer {
public:
    enum class Kind { Drain, Http };
    Peer(int fd, Kind kind) : m_fd(fd), m_thread([this, kind] { Run(kind); }) {}
    ~Peer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }

private:
    void Run(Kind kind) {
        char buffer[4096];
        while (!m_stop) {
            pollfd entry{m_fd, POLLIN, 0};
            if (poll(&entry, 1, 20) != 1)
                continue;
            if (kind == Kind::Drain) {
                [[maybe_unused]] const ssize_t n = read(m_fd, buffer, sizeof buffer);
                continue;
            }
            const int client = accept(m_fd, nullptr, nullptr);
            if (client < 0)
                continue;
            std::string request;
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            static const char kAnswer[] = "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n";
            [[maybe_unused]] const ssize_t sent = send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
            close(client);
        }
    }

    int m_fd;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A socket of `type` bound to 127.0.0.1 on a port the system picks; -1 when none could be had.
int LoopbackSocket(int type, int& port) {
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (type == SOCK_STREAM && listen(fd, 64) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// range(0) picks the targets: 1 COM, 2 UDP, 4 URL, 8 File; 15 is all four.
void BM_RefeedStep(benchmark::State& state) {
    const auto targets = state.range(0);
    benchsupport::BenchFolder folder;
    int master = -1;
    int slave = -1;
    int udpPort = 0;
    int httpPort = 0;
    const int udpFd = LoopbackSocket(SOCK_DGRAM, udpPort);
    const int httpFd = LoopbackSocket(SOCK_STREAM, httpPort);
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || udpFd < 0 || httpFd < 0) {
        state.SkipWithError("no pseudo-terminal or loopback socket");
        return;
    }
    const Peer display(master, Peer::Kind::Drain);
    const Peer listener(udpFd, Peer::Kind::Drain);
    const Peer server(httpFd, Peer::Kind::Http);
    platform::WritePrivateProfileString("ComPorts", "COM2", ttyname(slave), folder / "ports.ini");
    platform::SetComPortsFile(folder / "ports.ini");

    NowPlayingService service;
    service.m_RefeedTargets.m_Com.m_bComRefeedEnable = (targets & 1) != 0;
    service.m_RefeedTargets.m_Com.m_pComRefeedPort = std::make_unique<CComPort>();
    service.m_RefeedTargets.m_Com.m_pComRefeedPort->Open(2, 115200, 0, 1, 8);
    service.m_RefeedTargets.m_Com.m_pComRefeedPort->StartReading();
    service.m_RefeedTargets.m_Udp.m_bUdpRefeedEnable = (targets & 2) != 0;
    service.m_RefeedTargets.m_Udp.m_strUdpRefeedAddress = "127.0.0.1";
    service.m_RefeedTargets.m_Udp.m_nUdpRefeedPort = udpPort;
    service.m_RefeedTargets.m_Udp.m_nUdpRefeedFormat = kRefeedFreeStreams;
    service.m_RefeedTargets.m_Url.m_bUrlRefeedEnable = (targets & 4) != 0;
    auto record = std::make_unique<tagURL_REFEED_STRUCT>();
    record->nFormat = kRefeedTuneIn;
    record->strBaseURL = "http://127.0.0.1:" + std::to_string(httpPort) + "/np";
    record->strPartnerKey = "key";
    service.m_RefeedTargets.m_Url.m_UrlRefeeds.push_back(std::move(record));
    service.m_RefeedTargets.m_File.m_bFileRefeedEnable = (targets & 8) != 0;
    service.m_RefeedTargets.m_File.m_nFileRefeedFormat = kRefeedSecureNet;
    service.m_RefeedTargets.m_File.m_strFileRefeedFilename = folder / "np.xml";
    const std::uint8_t* raw = nullptr;
    int rawLength = 0;
    service.ReadStory(&raw, &rawLength);
    service.ParseStory();

    CStatusLog log;
    CUrlRefeedRequests requests;
    for (auto _ : state)
        SendRefeeds(service, kMessage, requests, log);
    requests.Shutdown();
    service.m_RefeedTargets.m_Com.m_pComRefeedPort.reset();
    platform::SetComPortsFile("");
    close(slave);
    // URL requests alone start faster than loopback answers them: past 32 in flight the rest are
    // dropped, which costs less than a start. With the other targets each story takes long enough.
}
// Wall-clock time: the COM write waits for the line, the file goes to disk.
BENCHMARK(BM_RefeedStep)->Arg(15)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

void BM_WireFileAppendOfTheSameStory(benchmark::State& state) {
    const benchsupport::TempStore store(4096, 2048);
    benchsupport::QuietView view;
    CHalvor32Dlg dlg(view);
    if (!store.OpenOn(dlg)) {
        state.SkipWithError("the store did not open");
        return;
    }
    NowPlayingService service;
    for (auto _ : state)
        dlg.ProcessService(&service, false);
    if (dlg.Pipeline().m_nStoriesWritten != state.iterations())
        state.SkipWithError("a story was not stored");
}
// The whole pass without refeeds: read, parse, frames, the append with its flush to disk.
BENCHMARK(BM_WireFileAppendOfTheSameStory)->UseRealTime();

} // namespace
