/*
 * Tests a dump log that creates a file in the given folder on its first Start, named from the name
 * text plus the current time. It writes a start banner with the computer name and time at that
 * point, and an end banner when destroyed. Later Start calls only replace the stored folder, name
 * and tag. The fixture maps drive C to a temporary folder through the platform layer and freezes
 * the clock, so file names and banner texts are predictable.
 */
#include "foundation/DebugDump.h"

#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/HostName.h"
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;

// Each banner ends with this separator line: 102 dashes and a CR LF.
const std::string kRuleLine = std::string(102, '-') + "\r\n";

// Drive C: is a temporary folder holding "Temp", and the clock stands at 14:05:09 on 4 July 2013.
class DebugDumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetDriveFolder('C', dir.Path());
        // Temp must exist beforehand, because Start does not create folders, as the missing-folder
        // test shows.
        ASSERT_EQ(mkdir((dir / "Temp").c_str(), 0755), 0);
    }
    // Removes the mapping so later tests start without a drive C.
    void TearDown() override { platform::ClearDriveFolders(); }

    // The expected name is the host name cut to 15 characters, or empty when it can't be read.
    static std::string ComputerName() { return platform::HostName().value_or("").substr(0, 15); }

    TempDir dir;
    // clock is declared before scoped, so it is built first and outlives the ScopedClock that
    // refers to it.
    platform::ManualClock clock{platform::MakeLocalTime(2013, 7, 4, 14, 5, 9)};
    platform::ScopedClock scoped{clock};
};

TEST_F(DebugDumpTest, OneFileNamedAtTheFirstStartWithBothBanners) {
    {
        CDebugDump dump;
        dump.Start("c:\\Temp\\", "SerialIO", "RCSERIAL:");
        // The second Start comes later on the clock, yet the file keeps the name it got at the
        // first one.
        clock.Advance(3000);
        dump.Start("c:\\Temp\\", "SerialIO", "RCSERIAL:");  // a second port
        EXPECT_EQ(dump.m_strTag, "RCSERIAL:");
        EXPECT_EQ(std::string(dump.m_szComputerName.data()), ComputerName());
        // The clock moves forward before the dump is destroyed, so the end banner carries the
        // later time.
        clock.Set(platform::MakeLocalTime(2013, 7, 4, 15, 0, 0));
    }
    EXPECT_EQ(platform::ListDirectory(dir / "Temp"), std::vector<std::string>{"SerialIO742013_14_5_9.dmp"});
    const std::string path = dir / "Temp/SerialIO742013_14_5_9.dmp";
    EXPECT_EQ(ReadFileBytes(path), "Starting log on computer: " + ComputerName() + " at 7/4/2013  14::5::9\r\n" +
                                       kRuleLine + "\r\n" + "\r\n" + "Logging Ended :  at 7/4/2013  15::0::0\r\n" +
                                       kRuleLine);
    // The dump file is created readable and writable by its owner only.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DebugDumpTest, LaterStartReplacesTheTextsButKeepsTheFile) {
    CDebugDump dump;
    dump.Start("c:\\Temp\\", "SerialIO", "RCSERIAL:");
    // While a file is open, neither the new folder nor the new name is used to open another.
    dump.Start("c:\\Other\\", "Other", "X:");
    EXPECT_EQ(dump.m_strFolder, "c:\\Other\\");
    EXPECT_EQ(dump.m_strName, "Other");
    EXPECT_EQ(dump.m_strTag, "X:");
    EXPECT_TRUE(dump.m_DumpFile.IsOpen());
    EXPECT_EQ(platform::ListDirectory(dir / "Temp").size(), 1u);
    EXPECT_FALSE(platform::PathExists(dir / "Other"));
}

// Without the folder nothing is opened, and destroying the dump then writes nothing anywhere.
TEST_F(DebugDumpTest, MissingFolderLeavesNoFileAndNoEndBanner) {
    ASSERT_EQ(rmdir((dir / "Temp").c_str()), 0);
    {
        CDebugDump dump;
        dump.Start("c:\\Temp\\", "SerialIO", "RCSERIAL:");
        EXPECT_FALSE(dump.m_DumpFile.IsOpen());
    }
    EXPECT_TRUE(platform::ListDirectory(dir.Path()).empty());
}

TEST_F(DebugDumpTest, NoStartNoFile) {
    { CDebugDump dump; }
    EXPECT_TRUE(platform::ListDirectory(dir / "Temp").empty());
}

TEST_F(DebugDumpTest, ExistingFileIsEmptiedButALinkIsNotFollowed) {
    const std::string name = dir / "Temp/SerialIO742013_14_5_9.dmp";
    testsupport::WriteFileBytes(name, std::string(5000, 'x'));
    {
        CDebugDump dump;
        dump.Start("c:\\Temp\\", "SerialIO", "RCSERIAL:");
    }
    EXPECT_EQ(ReadFileBytes(name).substr(0, 26), "Starting log on computer: ");
    // No 'x' from the old 5000 bytes remains after the banner, so the existing file was truncated
    // rather than overwritten in place.
    EXPECT_EQ(ReadFileBytes(name).find('x', 26 + ComputerName().size()), std::string::npos);

    ASSERT_TRUE(platform::RemoveFile(name));
    testsupport::WriteFileBytes(dir / "victim", "keep me");
    // A symbolic link in the file's place makes Start refuse to open it, leaving the link's target
    // untouched.
    ASSERT_EQ(symlink((dir / "victim").c_str(), name.c_str()), 0);
    {
        CDebugDump dump;
        dump.Start("c:\\Temp\\", "SerialIO", "RCSERIAL:");
        EXPECT_FALSE(dump.m_DumpFile.IsOpen());
    }
    EXPECT_EQ(ReadFileBytes(dir / "victim"), "keep me");
}

TEST_F(DebugDumpTest, TimeTextsAreUnpadded) {
    clock.Set(platform::MakeLocalTime(2020, 12, 25, 9, 8, 7));
    // The banner form has two blanks and doubled colons, while the file-name form uses
    // underscores; neither pads the fields with zeros.
    EXPECT_EQ(CDebugDump::GetTimeText(true), "12/25/2020  9::8::7");
    EXPECT_EQ(CDebugDump::GetTimeText(false), "12252020_9_8_7");
}

} // namespace
