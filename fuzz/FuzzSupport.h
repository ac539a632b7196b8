#pragma once
// What the harnesses share: a station for a service that shows nothing, a scratch folder per
// process that is also the base folder, a pseudo-terminal line, loopback sockets and the control
// connection of an FTP server, and a reader that splits one input into the pieces a harness needs.
#include "support/QuietStation.h"
#include "capture/WireService.h"
#include "platform/File.h"
#include "platform/NativePath.h"
#include "platform/SerialDevice.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fuzz {

using testsupport::QuietStation;

// A folder of this process's own, made at first use and ending in '/'.
// Removed with what it holds when the harness exits.
inline const std::string& ScratchFolder() {
    struct Scratch {
        std::string path;
        Scratch() {
            char name[] = "/tmp/halvor-fuzz-XXXXXX";
            const char* made = ::mkdtemp(name);
            if (made == nullptr)
                std::abort();
            path = std::string(made) + "/";
        }
        ~Scratch() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Scratch folder;
    return folder.path;
}

// Every harness's base folder is its scratch folder from the start: a drive path ("C:\...") the
// code under test makes of a default setting lands there, never in the folder the run started in.
inline const bool kBaseFolderIsScratch = (platform::SetBaseFolder(ScratchFolder()), true);

// The file holds the bytes, with a last-write time of its own: readers that keep a file until
// it changes must see each run's file as new, however fast the runs follow each other.
inline void WriteWhole(const std::string& path, std::string_view bytes) {
    static long stamp = 0;
    platform::File file;
    if (!file.Open(path, platform::File::WriteOnly | platform::File::Create | platform::File::Truncate) ||
        !file.Write(bytes.data(), bytes.size()) || !file.Close())
        std::abort();
    ++stamp;
    const struct timespec times[2] = {{1000000000 + stamp / 1000000000, stamp % 1000000000},
                                      {1000000000 + stamp / 1000000000, stamp % 1000000000}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline std::string ReadWhole(const std::string& path) {
    platform::File file;
    std::string bytes;
    if (!file.Open(path, platform::File::ReadOnly))
        return bytes;
    char buffer[65536];
    for (std::int64_t n; (n = file.Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// Takes pieces off the front of the input: a byte, a number, a text up to a separator.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : m_rest(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const { return m_rest.empty(); }
    std::uint8_t Byte() {
        if (m_rest.empty())
            return 0;
        const auto b = static_cast<std::uint8_t>(m_rest.front());
        m_rest.remove_prefix(1);
        return b;
    }
    std::uint16_t Word() { return static_cast<std::uint16_t>(Byte() | (Byte() << 8)); }
    // Up to the next `separator` (dropped) or the end.
    std::string_view Until(char separator) {
        const std::size_t at = m_rest.find(separator);
        const std::string_view piece = m_rest.substr(0, at);
        m_rest.remove_prefix(at == std::string_view::npos ? m_rest.size() : at + 1);
        return piece;
    }
    std::string_view Take(std::size_t n) {
        const std::string_view piece = m_rest.substr(0, n);
        m_rest.remove_prefix(piece.size());
        return piece;
    }
    std::string_view Rest() {
        const std::string_view piece = m_rest;
        m_rest = {};
        return piece;
    }

private:
    std::string_view m_rest;
};

// A pseudo-terminal pair for the whole run: its own end named COM1 in a ports file, the far end
// non-blocking.
struct PtyLine {
    int master = -1;
    int slave = -1;
    PtyLine() {
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            std::abort();
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        const std::string ports = ScratchFolder() + "ports.ini";
        WriteWhole(ports, std::string("[ComPorts]\r\nCOM1=") + ::ttyname(slave) + "\r\n");
        platform::SetComPortsFile(ports);
    }
    // What the port wrote to the line goes nowhere.
    void DrainFarEnd() const {
        char sink[4096];
        while (::read(master, sink, sizeof sink) > 0) {
        }
    }
};

// For LLVMFuzzerInitialize of a harness whose code may make web requests (a feed's item page, a
// link the fuzzer made up): none may leave the machine. Every request goes to a proxy on a closed
// loopback port and fails at once.
inline void KeepWebRequestsOnLoopback() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::setenv(name, "http://127.0.0.1:1", 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
}

// A listening TCP socket on 127.0.0.1 with a port of the system's choice, for the servers some
// harnesses play; aborts when none can be had.
inline int ListenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

inline bool SendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The data connection a client opens after PASV, or -1 when none comes within a few seconds.
inline int AcceptData(int listener) {
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 5000) <= 0)
        return -1;
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// What an FTP server the harness plays does with a command beyond logon, type, NOOP, QUIT and
// PASV: it sends its own replies and may use (and close, setting -1) the data listener of the
// last PASV; false ends the session.
using FtpCommandHandler = std::function<bool(int control, int& dataListener, const std::string& verb,
                                             const std::string& argument)>;

// One control connection of such a server: the greeting, then each command line (its CR taken
// off) answered until the client goes.
inline void ServeFtpControl(int control, const FtpCommandHandler& handle) {
    if (!SendAll(control, "220 fuzz FTP\r\n"))
        return;
    std::string received;
    int dataListener = -1;
    char buffer[4096];
    for (bool going = true; going;) {
        const std::size_t lf = received.find('\n');
        if (lf == std::string::npos) {
            const ssize_t n = ::recv(control, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        std::string line = received.substr(0, lf);
        received.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t blank = line.find(' ');
        const std::string verb = line.substr(0, blank);
        const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        if (verb == "USER")
            going = SendAll(control, "331 password please\r\n");
        else if (verb == "PASS" || verb == "ACCT")
            going = SendAll(control, "230 logged on\r\n");
        else if (verb == "TYPE" || verb == "NOOP")
            going = SendAll(control, "200 fine\r\n");
        else if (verb == "QUIT")
            going = SendAll(control, "221 bye\r\n");
        else if (verb == "PASV") {
            if (dataListener >= 0)
                ::close(dataListener);
            std::uint16_t port = 0;
            dataListener = ListenOnLoopback(port);
            going = SendAll(control, "227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                                         std::to_string(port % 256) + ")\r\n");
        } else {
            going = handle(control, dataListener, verb, argument);
        }
    }
    if (dataListener >= 0)
        ::close(dataListener);
}

// The lines of a text file as the station reads them whole: split at LF, a CR before the LF
// dropped, the last piece kept when it has no LF.
inline std::vector<std::string> Lines(std::string_view bytes) {
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        bytes.remove_prefix(lf == std::string_view::npos ? bytes.size() : lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
    }
    return lines;
}

// A broken invariant: libFuzzer reports the input that broke it.
// The parse of the story in the service's buffer, as the pipeline takes it: a parse that waits
// (an item page, an audio move off the tick) is asked again once the story is complete again.
// Still waiting after ten seconds: kParseWaiting.
inline int ParseWhenReady(CWireService& service) {
    int verdict = service.ParseStory();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (verdict == CWireService::kParseWaiting && std::chrono::steady_clock::now() < deadline) {
        const std::uint8_t* raw = nullptr;
        int n = 0;
        if (service.ReadStory(&raw, &n))
            verdict = service.ParseStory();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return verdict;
}

inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::abort();
}

} // namespace fuzz

#define FUZZ_CHECK(holds) ((holds) ? void(0) : ::fuzz::Fail(#holds, __FILE__, __LINE__))
