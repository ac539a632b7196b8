#pragma once
// The station's programs run in a fresh base folder: a process with its output kept in files, and
// a base folder with a store made by halvor32-mkwire and its settings file.
#include "platform/FileSystem.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace testsupport {

inline const std::string kBin = HALVOR_BIN_DIR;

// A program run in `folder` with its standard output and error in files there.
class Program {
public:
    Program(const std::string& folder, const std::string& program, const std::vector<std::string>& args)
        : m_out(folder + "stdout.txt"), m_err(folder + "stderr.txt") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        std::vector<std::string> words{program};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (m_pid > 0 && m_status < 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signalNumber) const { kill(m_pid, signalNumber); }
    // The exit code, or -1 when it did not end in time or ended by a signal.
    int Wait(std::chrono::milliseconds deadline = kWaitLimit) {
        WaitUntil([&] {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) != m_pid)
                return false;
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
            return true;
        }, deadline);
        return m_status == 1000 ? -1 : m_status;
    }
    std::string Out() const { return ReadFileBytes(m_out); }
    std::string Err() const { return ReadFileBytes(m_err); }

private:
    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
    int m_status = -1;
};

// A base folder with a store made by halvor32-mkwire (W:\Wire\WIRE.DAT, [Drives] W = the base
// folder) and the settings file's first lines.
class StationFolder {
public:
    static constexpr int kFrames = 64;
    static constexpr int kSlots = 16;

    StationFolder() {
        platform::MakeDirectory(base / "HALVFEED");
        platform::MakeDirectory(base / "Wire");
        Program mkwire(base.Path(), kBin + "/halvor32-mkwire",
                       {base / "Wire/WIRE.DAT", std::to_string(kFrames), std::to_string(kSlots)});
        made = mkwire.Started() && mkwire.Wait() == 0;
        data = Data();
        index = Index();
    }

    // The first lines of [Halvor32] (CR LF added), then the Linux-only sections.
    std::string Settings(const std::string& serviceLines, const std::string& comPorts = "") const {
        return "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=" + std::to_string(kSlots) +
               "\r\n" + serviceLines + "[Drives]\r\nW=" + base.Path() + "\r\n" +
               (comPorts.empty() ? "" : "[ComPorts]\r\n" + comPorts);
    }
    void WriteSettings(const std::string& text) const { WriteFileBytes(base / "HALVFEED/HALVFEED.INI", text); }
    std::string SettingsFile() const { return ReadFileBytes(base / "HALVFEED/HALVFEED.INI"); }
    std::string Data() const { return ReadFileBytes(base / "Wire/WIRE.DAT"); }
    std::string Index() const { return ReadFileBytes(base / "Wire/WIRE.IDX"); }

    // The daily log's lines without their time stamps.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        const auto logs = platform::ListDirectory(base / "HALVFEED/LOG");
        if (logs.size() != 1)
            return lines;
        const std::string text = ReadFileBytes(base / ("HALVFEED/LOG/" + logs[0]));
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos)
                break;
            lines.push_back(text.substr(at + 25, end - at - 25));
            at = end + 2;
        }
        return lines;
    }
    bool Logged(const std::string& line) const {
        const auto lines = LogLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::optional<bool> MarkerReadOnly() const {
        auto info = platform::StatPath(base / "$inuse.dat");
        return info ? std::optional<bool>(info->isReadOnly) : std::nullopt;
    }

    TempDir base;
    bool made = false;
    std::string data;   // as halvor32-mkwire left them
    std::string index;
};


} // namespace testsupport
