#pragma once
// The whole station as a program, for the rows that time it from outside: halvor32-headless in a
// fresh base folder with a new store, its standard output read as it grows. Built with the test
// support library (its programs and temporary folders).
#include "support/Program.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace benchstation {

using Clock = std::chrono::steady_clock;

inline const std::string kBin = HALVOR_BIN_DIR;
constexpr auto kStartLimit = std::chrono::seconds(30);

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// An AP-style story whose slug the station reports as "Received SLUG".
inline std::string ApStory(const std::string& slug) {
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += "The council met again on Tuesday to go over the budget line by line, as it does.\r\n";
    return std::string("\x16\x16\x01") + "a0417\x1f" + "r w BC-\n" + "u i " + slug + " 04-11 0123\r\n\x02" + body + "\x04";
}

// A file another program writes to as it runs (the station's standard output, a server's record),
// read from where the last look stopped.
class GrowingFile {
public:
    explicit GrowingFile(std::string path) : m_path(std::move(path)) {}
    ~GrowingFile() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;

    // The lines completed since the last call.
    std::vector<std::string> NewLines() {
        if (m_fd < 0)
            m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        ssize_t n;
        while (m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            m_pending.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = m_pending.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(m_pending.substr(at, end - at));
        m_pending.erase(0, at);
        return lines;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_pending;
};

inline bool ContainsLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The slug of a "Received SLUG" line whose slug starts with `prefix`; empty for any other line.
inline std::string ReceivedSlug(const std::string& line, const std::string& prefix) {
    const std::size_t at = line.find("Received " + prefix);
    return at == std::string::npos ? std::string() : line.substr(at + 9);
}

// A watched folder "in" on a loopback FTP server (ftp_server.py or ftp_scripted.py) as a service
// names it, with the account the benchmarks give their servers.
inline std::string FtpFolderUrl(int port) {
    return "ftp://127.0.0.1:" + std::to_string(port) + "/in/|halvor|s3cret|";
}

// ftp_scripted.py's arguments (after its record) for a server that drips every reply a byte each
// `seconds`; its replies are short, so that a logon gets past the greeting within a run.
inline std::vector<std::string> DrippingFtpArgs(const std::string& seconds) {
    return {"--drip", seconds, "--greeting", "220 ok", "--reply", "USER=331 pw", "--reply", "PASS=230 in", "--reply",
            "TYPE=200 ok"};
}

// What the settings file holds besides the store's own lines.
struct StationSettings {
    std::string halvorLines;  // "Service1=...\r\n" and the other [Halvor32] keys
    std::string comPorts;     // "COMn=...\r\n"
    std::string sections;     // further sections, whole
};

// halvor32-headless on a base folder of its own: a store made by halvor32-mkwire as W:\Wire\WIRE.DAT
// (1024 stories), the settings file, the program started. Failure() says why when it is not running.
class Station {
public:
    Station(const testsupport::TempDir& base, const StationSettings& settings) : m_out(base / "stdout.txt") {
        ::mkdir((base / "HALVFEED").c_str(), 0755);
        ::mkdir((base / "Wire").c_str(), 0755);
        {
            testsupport::Program mkwire(base.Path(), kBin + "/halvor32-mkwire", {base / "Wire/WIRE.DAT", "4096", "1024"});
            if (!mkwire.Started() || mkwire.Wait() != 0) {
                m_failure = "halvor32-mkwire failed";
                return;
            }
        }
        testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI",
                                    "[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=1024\r\n" +
                                        settings.halvorLines + "[Drives]\r\nW=" + base.Path() + "\r\n[ComPorts]\r\n" +
                                        settings.comPorts + settings.sections);
        m_program = std::make_unique<testsupport::Program>(base.Path(), kBin + "/halvor32-headless",
                                                           std::vector<std::string>{"NoSplash", "NoLockWait"});
        if (!m_program->Started())
            m_failure = "halvor32-headless did not start";
    }

    const std::string& Failure() const { return m_failure; }

    // Waits until start-up printed "Initializing ServiceN " for each of `services`; false, with
    // Failure() saying why, when it did not within kStartLimit.
    bool WaitServices(const std::vector<int>& services) {
        if (!m_failure.empty())
            return false;
        std::vector<std::string> seen;
        const auto limit = Clock::now() + kStartLimit;
        const auto started = [&] {
            return std::all_of(services.begin(), services.end(), [&](int n) {
                return ContainsLine(seen, "Initializing Service" + std::to_string(n) + " ");
            });
        };
        while (!started()) {
            if (Clock::now() > limit) {
                m_failure = "the station did not start: " + m_program->Err();
                return false;
            }
            for (std::string& line : m_out.NewLines())
                seen.push_back(std::move(line));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The lines of its standard output since the last call (or since the start-up's).
    std::vector<std::string> NewLines() { return m_out.NewLines(); }

    struct Closed {
        std::optional<double> ms;  // SIGTERM to exit; none: still running at the limit (then killed)
        int exitCode = 0;
    };
    // The operator's close: SIGTERM, and how long the program takes to end.
    Closed Close(std::chrono::seconds limit) {
        Closed closed;
        const auto term = Clock::now();
        m_program->Signal(SIGTERM);
        while (!m_program->Ended() && Clock::now() < term + limit) {
            m_program->Wait(std::chrono::milliseconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (m_program->Ended()) {
            closed.ms = Ms(Clock::now() - term);
            closed.exitCode = m_program->Wait(std::chrono::milliseconds(0));
        }
        return closed;
    }

private:
    GrowingFile m_out;
    std::unique_ptr<testsupport::Program> m_program;
    std::string m_failure;
};

} // namespace benchstation
