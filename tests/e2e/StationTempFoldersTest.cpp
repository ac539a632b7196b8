// The station's temporary folders over whole runs: stations killed with SIGKILL while they read
// from an FTP server leave theirs, the next start removes them, and a living station keeps its own.
#include "HeadlessStation.h"

#include "platform/FileSystem.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;
using e2e::StationFolder;

std::string Story(const std::string& slug) {
    return std::string("\x16\x16\x01") + "a0417" + "\x1f" + "r w BC-" + "\nU I " + slug + " 04-11 0123\r\n\x02" +
           "Body of " + slug + ".\r\n\x04";
}

// TMPDIR for the stations this test starts; the test's own value comes back at the end.
class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

private:
    std::optional<std::string> m_old;
};

class StationTempFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(station.made);
        platform::MakeDirectory(served / "in");
        ASSERT_TRUE(ftp.IsReady());
        station.WriteSettings(station.Settings("Service1=0,ftp://127.0.0.1:" + std::to_string(ftp.Port()) +
                                               "/in/|halvor|s3cret|\r\n") +
                              "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n");
    }

    std::set<std::string> StationFolders() const {
        std::set<std::string> folders;
        for (const std::string& name : platform::ListDirectory(tmp.Path()))
            if (name.rfind("halvor32-", 0) == 0)
                folders.insert(name);
        return folders;
    }
    // A station started on `base` with a story waiting on the server, once it has made its
    // temporary folder to read the story through: that folder's name.
    std::string StartReading(Program& headless, int run) {
        testsupport::WriteFileBytes(served / ("in/" + std::to_string(run) + ".txt"), Story("RUN-" + std::to_string(run)));
        const std::set<std::string> before = StationFolders();
        std::string made;
        // Every FTP operation waits two seconds for the one before.
        const bool appeared = testsupport::WaitUntil([&] {
            for (const std::string& name : StationFolders())
                if (!before.contains(name))
                    made = name;
            return !made.empty();
        }, std::chrono::seconds(60));
        EXPECT_TRUE(appeared) << headless.Out() << headless.Err();
        return made;
    }

    testsupport::TempDir tmp;
    ScopedTmpDir useTmp{tmp.Path()};
    StationFolder station;
    testsupport::TempDir served;
    testsupport::ServerProcess ftp{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
};

TEST_F(StationTempFoldersTest, KilledStationsFoldersGoAtTheNextStartAndALivingStationKeepsItsOwn) {
    constexpr int kKills = 3;
    std::string last;
    for (int run = 1; run <= kKills; ++run) {
        SCOPED_TRACE(run);
        Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash", "NoLockWait"});
        ASSERT_TRUE(headless.Started());
        last = StartReading(headless, run);
        ASSERT_FALSE(last.empty());
        headless.Signal(SIGKILL);
        headless.Wait();
        // What each killed station left is only its own: the start before it took the others.
        EXPECT_EQ(StationFolders(), std::set<std::string>{last});
    }

    // A living station's folder stays while another starts beside it.
    Program living(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash", "NoLockWait"});
    ASSERT_TRUE(living.Started());
    const std::string livingFolder = StartReading(living, kKills + 1);
    ASSERT_FALSE(livingFolder.empty());
    EXPECT_EQ(StationFolders(), std::set<std::string>{livingFolder});

    StationFolder other;
    ASSERT_TRUE(other.made);
    other.WriteSettings(other.Settings(""));
    Program beside(other.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(beside.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return other.Logged("Starting Halvor32"); })) << beside.Err();
    EXPECT_EQ(StationFolders(), std::set<std::string>{livingFolder});

    // A station that exits takes its folder with it.
    beside.Signal(SIGTERM);
    EXPECT_EQ(beside.Wait(std::chrono::seconds(30)), 0) << beside.Err();
    living.Signal(SIGTERM);
    EXPECT_EQ(living.Wait(std::chrono::seconds(30)), 0) << living.Err();
    EXPECT_TRUE(StationFolders().empty());
}

} // namespace
