// A station whose watched folders cannot be read, run in this process: a local folder that is not
// there, an FTP server that is down, one that refuses the password and a folder the server does
// not have. Each is named within its first poll, once however long it stays so, and once again
// when it can be listed; then its files are stored. The password is corrected in a second run.
#include "HeadlessStation.h"
#include "StoredStories.h"
#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/SkipClock.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using e2e::StationFolder;
using testsupport::ServerProcess;

std::string FtpFolder(int port, const std::string& folder, const std::string& password) {
    return "ftp://127.0.0.1:" + std::to_string(port) + "/" + folder + "|halvor|" + password + "|";
}

TEST(DeadFolderInputsTest, EachFolderThatCannotBeListedIsNamedOnceAndOnceAgainWhenItCan) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    testsupport::TempDir served;
    ASSERT_TRUE(platform::MakeDirectory(served / "in"));
    ServerProcess ftp{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
    ASSERT_TRUE(ftp.IsReady());
    // A port where nothing listens now, and where a server comes up later.
    int downPort = 0;
    {
        ServerProcess gone{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
        ASSERT_TRUE(gone.IsReady());
        downPort = gone.Port();
    }
    const std::string local = station.base / "nothere";
    auto settings = [&](const std::string& password) {
        return station.Settings("Service1=2," + local + "\r\n"
                                "Service2=2," + FtpFolder(downPort, "in", "s3cret") + "\r\n"
                                "Service3=2," + FtpFolder(ftp.Port(), "in", password) + "\r\n"
                                "Service4=2," + FtpFolder(ftp.Port(), "missing", "s3cret") + "\r\n") +
               "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n";
    };
    station.WriteSettings(settings("wrong"));

    auto shown = [](int port, const std::string& folder) {
        return "ftp://127.0.0.1:" + std::to_string(port) + "/" + folder + "|halvor|****|";
    };
    const std::vector<std::string> failures{
        "Service1 cannot list its folder " + local + "/: No such file or directory",
        "Service2 cannot list its folder " + shown(downPort, "in") + ": Can't logon to FTP server 127.0.0.1. Cannot connect",
        "Service3 cannot list its folder " + shown(ftp.Port(), "in") + ": Can't logon to FTP server 127.0.0.1. The server said: 530",
        "Service4 cannot list its folder " + shown(ftp.Port(), "missing") + ": Cannot list",
    };
    const std::vector<std::string> returns{
        "Service1 lists its folder " + local + "/ again",
        "Service2 lists its folder " + shown(downPort, "in") + " again",
        "Service4 lists its folder " + shown(ftp.Port(), "missing") + " again",
    };
    auto starting = [](const std::vector<std::string>& lines, const std::string& start) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };

    testsupport::SkipClock clock;
    platform::ScopedClock useClock(clock);
    testsupport::CloseFtpClientPool();
    std::optional<ServerProcess> back;
    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        auto tick = [&] { running.OnTimer(CHalvor32Dlg::kCaptureTimer); };
        auto lines = [&] { return testsupport::StatusLines(running); };
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            const std::vector<std::string> now = lines();
            return std::all_of(failures.begin(), failures.end(), [&](const std::string& f) { return starting(now, f) > 0; });
        })) << testing::PrintToString(lines());
        // Many more rounds of the same: not one more line about any of them.
        for (int i = 0; i < 40; ++i)
            tick();
        for (const std::string& failure : failures)
            EXPECT_EQ(starting(lines(), failure), 1) << failure;

        // The folders come back, each with a story.
        ASSERT_TRUE(platform::MakeDirectory(local));
        testsupport::WriteFileBytes(local + "/1.txt", e2e::ApStory("LOCAL"));
        ASSERT_TRUE(platform::MakeDirectory(served / "missing"));
        testsupport::WriteServedFile(served / "missing/4.txt", e2e::ApStory("FOUND"));
        testsupport::WriteServedFile(served / "in/2.txt", e2e::ApStory("SERVERBACK"));
        back.emplace("ftp_server.py", std::vector<std::string>{served.Path(), "halvor", "s3cret", std::to_string(downPort)});
        ASSERT_TRUE(back->IsReady());
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            tick();
            return testsupport::HasStatusLine(running, "Received LOCAL") &&
                   testsupport::HasStatusLine(running, "Received FOUND") &&
                   testsupport::HasStatusLine(running, "Received SERVERBACK");
        })) << testing::PrintToString(lines());
        for (const std::string& line : returns)
            EXPECT_EQ(starting(lines(), line), 1) << line;
        running.CloseDown();
    });
    EXPECT_EQ(result, 0);

    // With the password corrected, the second run stores what waited behind it.
    testsupport::WriteServedFile(served / "in/3.txt", e2e::ApStory("RIGHTPASSWORD"));
    station.WriteSettings(settings("s3cret"));
    testsupport::CloseFtpClientPool();
    const int rerun = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        EXPECT_TRUE(testsupport::WaitUntil([&] {
            running.OnTimer(CHalvor32Dlg::kCaptureTimer);
            return testsupport::HasStatusLine(running, "Received RIGHTPASSWORD");
        }));
        running.CloseDown();
    });
    EXPECT_EQ(rerun, 0);
    testsupport::CloseFtpClientPool();
}

} // namespace
