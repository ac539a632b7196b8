#pragma once
// The station's programs run as programs: one started in a folder and signalled, and a base folder
// with a new wire store and a settings file for halvor32-headless.
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class CHalvor32Dlg;

namespace e2e {

inline const std::string kBin = HALVOR_BIN_DIR;

// A program run in `folder` with its standard output and error in files there.
class Program {
public:
    Program(const std::string& folder, const std::string& program, const std::vector<std::string>& args);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signalNumber) const;
    // The exit code, or -1 when it did not end in time or ended by a signal.
    int Wait(std::chrono::milliseconds deadline = testsupport::kWaitLimit);
    std::string Out() const { return testsupport::ReadFileBytes(m_out); }
    std::string Err() const { return testsupport::ReadFileBytes(m_err); }

private:
    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
    int m_status = -1;
};

// The daily log's lines without their time stamps, from the base folder's only log.
std::vector<std::string> DailyLogLines(const std::string& baseFolder);

// A base folder with a store made by halvor32-mkwire (W:\Wire\WIRE.DAT, [Drives] W = the base
// folder) and the settings file's first lines.
class StationFolder {
public:
    static constexpr int kFrames = 64;
    static constexpr int kSlots = 16;

    explicit StationFolder(int frames = kFrames, int slots = kSlots);

    // The first lines of [Halvor32] (CR LF added), then the Linux-only sections.
    std::string Settings(const std::string& serviceLines, const std::string& comPorts = "") const;
    void WriteSettings(const std::string& text) const;
    std::string SettingsFile() const;
    std::string Data() const;
    std::string Index() const;

    // The daily log's lines without their time stamps.
    std::vector<std::string> LogLines() const;
    bool Logged(const std::string& line) const;
    std::optional<bool> MarkerReadOnly() const;

    testsupport::TempDir base;
    int slots;
    bool made = false;
    std::string data;   // as halvor32-mkwire left them
    std::string index;
};

// The headless station in this process on the base folder: its start-up from the settings file, then
// `run` in place of the tick loop (the test ticks it). Start-up's result; what it prints is dropped.
int RunInProcess(const StationFolder& station, const std::function<void(CHalvor32Dlg&)>& run);

} // namespace e2e
