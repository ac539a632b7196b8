#pragma once
// The station's programs run as programs (support/Program.h): a base folder with a new wire store
// and a settings file for halvor32-headless.
#include "support/Program.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class CHalvor32Dlg;

namespace e2e {

inline const std::string kBin = HALVOR_BIN_DIR;

using testsupport::Program;

// An AP-style story: SYN SYN SOH, the selector, US, a header line, then "p c slug", STX, body, EOT.
std::string ApStory(char priority, char category, const std::string& slug, const std::string& body);
// An urgent one whose body names its slug.
std::string ApStory(const std::string& slug);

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

// The headless station in this process on the base folder: its start-up from the settings file and
// the command-line words `args`, then `run` in place of the tick loop (the test ticks it).
// Start-up's result; what it prints is dropped.
int RunInProcess(const StationFolder& station, const std::function<void(CHalvor32Dlg&)>& run,
                 const std::vector<std::string>& args = {"NoSplash"});

} // namespace e2e
