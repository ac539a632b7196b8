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

using e2e::Program;
using e2e::StationFolder;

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
        ASSERT_TRUE(ftp.IsReady());
        for (StationFolder* reader : {&station, &second, &third})
            ASSERT_TRUE(reader->made);
    }

    std::set<std::string> StationFolders() const {
        std::set<std::string> folders;
        for (const std::string& name : platform::ListDirectory(tmp.Path()))
            if (name.rfind("halvor32-", 0) == 0)
                folders.insert(name);
        return folders;
    }
    // A station that reads the server's folder `in` (made here), with a story waiting in it.
    void ReadsFromServer(const StationFolder& reader, const std::string& in, int run) {
        platform::MakeDirectory(served / in);
        testsupport::WriteServedFile(served / (in + "/" + std::to_string(run) + ".txt"),
                                    e2e::ApStory("RUN-" + std::to_string(run)));
        reader.WriteSettings(reader.Settings("Service1=0,ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/" + in +
                                             "/|halvor|s3cret|\r\n") +
                             "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n");
    }
    // Once every station of `readers` made the temporary folder it reads its story through: the
    // folders that were not there before.
    std::set<std::string> WaitForNewFolders(const std::vector<Program*>& readers, const std::set<std::string>& before) {
        std::set<std::string> made;
        // Every FTP operation waits two seconds for the one before.
        const bool appeared = testsupport::WaitUntil([&] {
            made.clear();
            for (const std::string& name : StationFolders())
                if (!before.contains(name))
                    made.insert(name);
            return made.size() == readers.size();
        }, std::chrono::seconds(60));
        if (!appeared) {
            std::string printed;
            for (const Program* reader : readers)
                printed += reader->Out() + reader->Err();
            ADD_FAILURE() << printed;
        }
        return made;
    }

    testsupport::TempDir tmp;
    ScopedTmpDir useTmp{tmp.Path()};
    testsupport::TempDir served;
    testsupport::ServerProcess ftp{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
    StationFolder station;
    // Killed beside the first: each on a base folder and a server folder of its own.
    StationFolder second;
    StationFolder third;
};

TEST_F(StationTempFoldersTest, KilledStationsFoldersGoAtTheNextStartAndALivingStationKeepsItsOwn) {
    // Started together, each killed once it has made its folder.
    ReadsFromServer(station, "in", 1);
    ReadsFromServer(second, "in2", 2);
    ReadsFromServer(third, "in3", 3);
    Program run1 = testsupport::StartHeadless(station.base.Path(), {"NoSplash", "NoLockWait"});
    Program run2 = testsupport::StartHeadless(second.base.Path(), {"NoSplash", "NoLockWait"});
    Program run3 = testsupport::StartHeadless(third.base.Path(), {"NoSplash", "NoLockWait"});
    const std::vector<Program*> killed{&run1, &run2, &run3};
    for (const Program* headless : killed)
        ASSERT_TRUE(headless->Started());
    const std::set<std::string> left = WaitForNewFolders(killed, {});
    ASSERT_EQ(left.size(), killed.size());
    for (Program* headless : killed) {
        headless->Signal(SIGKILL);
        headless->Wait();
    }
    // What each killed station left is only its own, and it stays.
    EXPECT_EQ(StationFolders(), left);

    // The next start on the first one's base folder takes them all; its own folder stays while
    // another starts beside it.
    testsupport::WriteServedFile(served / "in/4.txt", e2e::ApStory("RUN-4"));
    Program living = testsupport::StartHeadless(station.base.Path(), {"NoSplash", "NoLockWait"});
    ASSERT_TRUE(living.Started());
    const std::set<std::string> livingFolders = WaitForNewFolders({&living}, left);
    ASSERT_EQ(livingFolders.size(), 1u);
    EXPECT_EQ(StationFolders(), livingFolders);

    StationFolder other;
    ASSERT_TRUE(other.made);
    other.WriteSettings(other.Settings(""));
    Program beside = testsupport::StartHeadless(other.base.Path(), {"NoSplash"});
    ASSERT_TRUE(beside.Started());
    ASSERT_TRUE(beside.WaitWhileRunning([&] { return other.Logged("Starting Halvor32"); })) << beside.Err();
    EXPECT_EQ(StationFolders(), livingFolders);

    // A station that exits takes its folder with it; both close at once.
    beside.Signal(SIGTERM);
    living.Signal(SIGTERM);
    EXPECT_EQ(beside.Wait(std::chrono::seconds(30)), 0) << beside.Err();
    EXPECT_EQ(living.Wait(std::chrono::seconds(30)), 0) << living.Err();
    EXPECT_TRUE(StationFolders().empty());
}

TEST_F(StationTempFoldersTest, ATemporaryFolderMissingAtTheStartIsUsedOnceItIsMade) {
    const std::string later = tmp / "later/";
    ScopedTmpDir useLater{later};
    ReadsFromServer(station, "in", 5);
    platform::RemoveFile(served / "in/5.txt");
    Program headless = testsupport::StartHeadless(station.base.Path(), {"NoSplash", "NoLockWait"});
    ASSERT_TRUE(headless.Started());
    const std::string missing = "ERROR: No temporary folder can be made in " + later;
    ASSERT_TRUE(headless.WaitWhileRunning([&] {
        const auto lines = station.LogLines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(missing); });
    })) << headless.Out();
    ASSERT_TRUE(platform::MakeDirectory(later));
    testsupport::WriteServedFile(served / "in/6.txt", e2e::ApStory("RUN-6"));
    EXPECT_TRUE(headless.WaitWhileRunning([&] { return station.Logged("Received RUN-6"); }, std::chrono::seconds(60)))
        << headless.Out();
    const auto lines = station.LogLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) {
                                return line.starts_with("The temporary folder " + later + "halvor32-") &&
                                       line.ends_with(" is made: files on FTP servers can be worked on again.");
                            }),
              1)
        << headless.Out();
    headless.Signal(SIGTERM);
    EXPECT_EQ(headless.Wait(std::chrono::seconds(30)), 0);
}

} // namespace
