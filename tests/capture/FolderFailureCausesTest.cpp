// A watched folder that cannot be listed is one line while it lasts, and one more each time the
// cause changes: an FTP server that was down comes back refusing the password, a local folder that
// was missing turns up as a file.
#include "capture/ComWireService.h"
#include "platform/Clock.h"
#include "support/FolderPolls.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/ServiceContext.h"
#include "support/SkipClock.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::PollQuietly;
using testsupport::StatusLines;

// The lines that start with `start`.
std::vector<std::string> LinesStarting(const CStatusLog& log, const std::string& start) {
    std::vector<std::string> lines = StatusLines(log);
    // Keeps only lines that begin with `start`, since rfind from position 0 can match nowhere but
    // at the start.
    std::erase_if(lines, [&](const std::string& line) { return line.rfind(start, 0) != 0; });
    return lines;
}

// Each test gets its own temporary root, a skip clock and a service context.
class FolderFailureCausesTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.settings.m_nScanTwiceMinPasses = 0;
        context.settings.m_nFolderDelayTicks = 1;
        // The FTP client pool is closed both before and after each test, so a test does not start
        // with clients another test left open.
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    testsupport::TempDir root;
    testsupport::SkipClock clock;
    // The clock is declared before useClock, so it is built first and outlives the scope that
    // installs it.
    platform::ScopedClock useClock{clock};
    testsupport::ServiceContext context;
};

TEST_F(FolderFailureCausesTest, AnFtpServerThatComesBackRefusingThePasswordIsANewLine) {
    std::filesystem::create_directory(root / "in");
    int port = 0;
    {
        // The server exists only inside this block: the test learns its port, and once the block
        // ends the configured address has nothing behind it.
        testsupport::ServerProcess gone{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
        ASSERT_TRUE(gone.IsReady());
        port = gone.Port();
    }
    CComWireService service(context);
    service.ConfigureInput("4,ftp://127.0.0.1:" + std::to_string(port) + "/in|halvor|s3cret|", 100);
    // The expected prefix shows the password as **** and carries the port, so this test matches
    // only its own service's lines.
    const std::string failed =
        "Service0 cannot list its folder ftp://127.0.0.1:" + std::to_string(port) + "/in|halvor|****|: ";
    PollQuietly(service, 3);
    const std::vector<std::string> down = LinesStarting(context.log, failed);
    // Three failing polls still give exactly one line.
    ASSERT_EQ(down.size(), 1u) << testing::PrintToString(StatusLines(context.log));
    EXPECT_NE(down[0].find("Cannot connect"), std::string::npos) << down[0];

    // A server back on the same port that wants another password, so the configured s3cret is
    // refused.
    testsupport::ServerProcess back{"ftp_server.py", {root.Path(), "halvor", "another", std::to_string(port)}};
    ASSERT_TRUE(back.IsReady());
    // Six rounds of skipping the clock and polling once each give the service room to retry after
    // the refused logon.
    for (int i = 0; i < 6; ++i) {
        clock.Skip(300000);  // past the wait after a failed logon
        PollQuietly(service, 1);
    }
    const std::vector<std::string> refused = LinesStarting(context.log, failed);
    ASSERT_EQ(refused.size(), 2u) << testing::PrintToString(StatusLines(context.log));
    // The earlier line stays as it was; the new cause adds a second line.
    EXPECT_EQ(refused[0], down[0]);
    EXPECT_NE(refused[1].find("The server said: 530"), std::string::npos) << refused[1];
}

TEST_F(FolderFailureCausesTest, ALocalFolderThatTurnsUpAsAFileIsANewLine) {
    // The folder under root is never created, so the first polls fail with no such file.
    const std::string folder = root / "in";
    CComWireService service(context);
    service.ConfigureInput("4," + folder, 100);
    PollQuietly(service, 3);
    // A regular file now sits at the folder's path, which changes the cause to not a directory.
    testsupport::WriteFileBytes(folder, "a file where the folder belongs");
    PollQuietly(service, 3);
    EXPECT_EQ(LinesStarting(context.log, "Service0 cannot list its folder "),
              (std::vector<std::string>{"Service0 cannot list its folder " + folder + "/: No such file or directory",
                                        "Service0 cannot list its folder " + folder + "/: Not a directory"}));
}

} // namespace
