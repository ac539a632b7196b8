// halvor32-headless as a systemd service: the unit file of the tree, and the notify protocol the
// program speaks on a socket of the test's own, with no watchdog library in its folder.
#include "HeadlessStation.h"
#include "support/NotifyListener.h"
#include "support/RunCommand.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;
using e2e::StationFolder;

const std::string kUnit = std::string(HALVOR_SOURCE_DIR) + "/packaging/halvor32-headless.service";

TEST(ServiceManagerTest, TheStationSaysReadyKeepsTheWatchdogFedAndSaysStoppingWithoutTheLibrary) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    station.WriteSettings(station.Settings(""));
    testsupport::NotifyListener manager(station.base / "notify");
    ASSERT_TRUE(manager.bound);
    testsupport::ScopedEnv socket("NOTIFY_SOCKET", (station.base / "notify").c_str());
    // A watchdog of half a second: fed at least every quarter second.
    testsupport::ScopedEnv watchdog("WATCHDOG_USEC", "500000");
    testsupport::ScopedEnv watchdogPid("WATCHDOG_PID", nullptr);

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    std::vector<std::string> received;
    auto heard = [&](std::size_t watchdogs) {
        for (const std::string& message : manager.Received())
            received.push_back(message);
        return static_cast<std::size_t>(std::count(received.begin(), received.end(), "WATCHDOG=1")) >= watchdogs;
    };
    ASSERT_TRUE(headless.WaitWhileRunning([&] { return heard(3); })) << headless.Err();
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();
    heard(0);

    ASSERT_GE(received.size(), 5u);
    EXPECT_EQ(received.front(), "READY=1");
    EXPECT_EQ(received.back(), "STOPPING=1");
    for (std::size_t i = 1; i + 1 < received.size(); ++i)
        EXPECT_EQ(received[i], "WATCHDOG=1") << i;
    EXPECT_TRUE(station.Logged("Exiting Halvor32"));
}

TEST(ServiceManagerTest, TheUnitFileRunsTheStationAsANotifyServiceAndPassesTheVerifier) {
    const std::string unit = testsupport::ReadFileBytes(kUnit);
    for (const char* line : {"\nType=notify\n", "\nExecStart=/usr/local/bin/halvor32-headless NoSplash\n",
                             "\nWorkingDirectory=/srv/halvor32\n", "\nWantedBy=multi-user.target\n",
                             // A user of its own, never root: the settings file holds passwords.
                             "\nUser=halvor32\n", "\nGroup=halvor32\n"})
        EXPECT_NE(unit.find(line), std::string::npos) << line;

    std::string where;
    if (!testsupport::RunCommand("command -v systemd-analyze", where))
        GTEST_SKIP() << "systemd-analyze is not installed";
    // The verifier wants the program where the unit names it: this build's, in a folder of its own.
    testsupport::TempDir folder;
    std::string copy = unit;
    const std::string installed = "/usr/local/bin/halvor32-headless";
    copy.replace(copy.find(installed), installed.size(), kBin + "/halvor32-headless");
    testsupport::WriteFileBytes(folder / "halvor32-headless.service", copy);
    std::string output;
    EXPECT_TRUE(testsupport::RunCommand("systemd-analyze verify " + (folder / "halvor32-headless.service"), output))
        << output;
    EXPECT_EQ(output, "");
}

} // namespace
