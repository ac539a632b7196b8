// The demo base folder as scripts/run.sh sets it up: the station starts on it without an error line.
#include "HeadlessStation.h"

#include "app/Halvor32Dlg.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"
#include "support/PseudoTerminal.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;

// The "COMn=device" lines of the settings file's [ComPorts] section: the devices run.sh links.
std::vector<std::string> ComPortDevices(const std::string& settings) {
    // Each value is kept exactly as written after the first '=', so a line "COM1=dev/ttyA" yields
    // "dev/ttyA", a path relative to the base folder.
    std::vector<std::string> devices;
    bool inSection = false;
    // The loop walks the text one line at a time; when the last line has no '\n', end becomes the
    // text's size, so that line is still read and at then moves past the end.
    for (std::size_t at = 0; at < settings.size();) {
        std::size_t end = settings.find('\n', at);
        if (end == std::string::npos)
            end = settings.size();
        std::string line = settings.substr(at, end - at);
        at = end + 1;
        // Stripping the '\r' lets the "\r\n" line ends of the settings file compare equal to
        // "[ComPorts]" and keeps it out of the device paths.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Any line starting with '[' opens a new section, so only lines between "[ComPorts]" and
        // the next header count.
        if (line.starts_with("["))
            inSection = line == "[ComPorts]";
        else if (inSection && line.find('=') != std::string::npos)
            devices.push_back(line.substr(line.find('=') + 1));
    }
    return devices;
}

TEST(DemoStationTest, DemoSettingsStartWithoutAnErrorLine) {
    testsupport::TempDir base;
    const std::string settings = testsupport::ReadFileBytes(HALVOR_DEMO_DIR "/HALVFEED/HALVFEED.INI");
    // The folders run.sh makes.
    for (const char* folder :
         {"HALVFEED", "C", "C/Kestravon", "C/Kestravon/Wire", "C/Wire", "C/Wire/In", "C/Wire/Stories", "dev"})
        ASSERT_TRUE(platform::MakeDirectory(base / folder));
    testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI", settings);
    // The store file and both numbers are passed to halvor32-mkwire as given, and it must exit
    // with 0 before the station can start on that file.
    Program mkwire(base.Path(), kBin + "/halvor32-mkwire", {base / "C/Kestravon/Wire/WIRE.DAT", "64", "2048"});
    ASSERT_TRUE(mkwire.Started());
    ASSERT_EQ(mkwire.Wait(), 0);
    // Every port the demo names is a pseudo-terminal behind a link, as socat leaves them.
    std::vector<std::unique_ptr<testsupport::PseudoTerminal>> lines;
    for (const std::string& device : ComPortDevices(settings)) {
        lines.push_back(std::make_unique<testsupport::PseudoTerminal>());
        // The symlink at base/device points at the slave side, and the terminals stay in lines
        // until the end of the test so each link keeps a live target.
        ASSERT_EQ(::symlink(lines.back()->SlavePath().c_str(), (base / device).c_str()), 0) << device;
    }
    ASSERT_FALSE(lines.empty());

    const std::string iniPath = base / "HALVFEED/HALVFEED.INI";
    const std::string wireFile = platform::GetPrivateProfileString("Halvor32", "WireFile", "", 4096, iniPath);
    std::vector<std::string> expected{"Starting Halvor32", "Validated Index for " + wireFile};
    // Only services with a non-empty value are expected; each logs "Initializing ServiceN"
    // followed by two spaces and its raw value.
    for (int n = 1; n <= CHalvor32Dlg::kMaxServices; ++n) {
        const std::string key = "Service" + std::to_string(n);
        const std::string value = platform::GetPrivateProfileString("Halvor32", key, "", 4096, iniPath);
        if (!value.empty())
            expected.push_back("Initializing " + key + "  " + value);
    }
    // More than two lines means the demo names at least one service beyond the start and index
    // lines.
    ASSERT_GT(expected.size(), 2u) << "the demo names no service";

    Program headless(base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    // Waiting until the daily log has as many lines as expected means startup is done before the
    // signal is sent.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return e2e::DailyLogLines(base.Path()).size() >= expected.size(); }))
        << headless.Out();
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    expected.push_back("Exiting Halvor32");
    // Exact equality, after the exit line is added, proves the log holds no line beyond these,
    // error lines included.
    EXPECT_EQ(e2e::DailyLogLines(base.Path()), expected);
    EXPECT_EQ(headless.Err(), "");
}

} // namespace
