/*
 * Checks ToNativePath, which turns a drive-letter, backslash path into a POSIX path: a drive maps
 * to a folder named by its upper-case letter under the base folder unless SetDriveFolder gave it
 * another one, backslashes become slashes, and existing components are matched regardless of case.
 * The fixture points the base folder at a fresh temporary directory, and afterwards clears the
 * drive settings and restores the earlier base.
 */
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace platform;
using testsupport::TempDir;

namespace {

class NativePathTest : public ::testing::Test {
protected:
    void SetUp() override { SetBaseFolder(dir.Path()); }
    void TearDown() override {
        ClearDriveFolders();
        SetBaseFolder(m_previousBase);
    }
    TempDir dir;

private:
    // Initialized with the object, before SetUp replaces the base folder, so TearDown can restore
    // the original.
    const std::string m_previousBase = BaseFolder();
};

// Both letter cases give the same upper-case folder, and a bare "d:" becomes that folder with a
// trailing slash.
TEST_F(NativePathTest, DriveLettersMapToBaseFolderOrTheirSetting) {
    EXPECT_EQ(ToNativePath("C:\\Kestravon\\Wire\\x.txt"), dir.Path() + "C/Kestravon/Wire/x.txt");
    EXPECT_EQ(ToNativePath("c:\\Temp\\"), dir.Path() + "C/Temp/");
    EXPECT_EQ(ToNativePath("d:"), dir.Path() + "D/");
    SetDriveFolder('e', dir.Path() + "elsewhere");
    EXPECT_EQ(ToNativePath("E:\\a\\b"), dir.Path() + "elsewhere/a/b");
    // The stand-in of a drive exists once a path names it, as a Windows drive would.
    EXPECT_TRUE(IsDirectory(dir.Path() + "C"));
    // E was mapped elsewhere, so no folder for it appears under the base.
    EXPECT_FALSE(PathExists(dir.Path() + "E"));
}

// Paths without a drive letter only have their separators changed; an empty path stays empty.
TEST_F(NativePathTest, BackslashesAndPlainPaths) {
    EXPECT_EQ(ToNativePath("/var/tmp/a"), "/var/tmp/a");
    EXPECT_EQ(ToNativePath("rel\\dir\\f.txt"), "rel/dir/f.txt");
    EXPECT_EQ(ToNativePath(""), "");
}

// "halvfeed" takes the existing "HALVFEED" and "LOG" the existing "Log"; a file name is matched
// the same way.
TEST_F(NativePathTest, MissingComponentTakesExistingNameOfOtherCase) {
    ASSERT_EQ(mkdir((dir / "HALVFEED").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "HALVFEED/Log").c_str(), 0755), 0);
    testsupport::WriteFileBytes(dir / "HALVFEED/HalvFeed.ini", "x");
    EXPECT_EQ(ToNativePath(dir.Path() + "halvfeed\\LOG\\07-04-2013.log"), dir.Path() + "HALVFEED/Log/07-04-2013.log");
    EXPECT_EQ(ToNativePath(dir.Path() + "halvfeed\\HALVFEED.INI"), dir.Path() + "HALVFEED/HalvFeed.ini");
    // Once a component is missing under every case the rest is kept as written.
    EXPECT_EQ(ToNativePath(dir.Path() + "halvfeed\\New\\Sub"), dir.Path() + "HALVFEED/New/Sub");
}

// When two folders differ only in case, each spelling goes to its own folder.
TEST_F(NativePathTest, ExactNameWinsOverOtherCase) {
    ASSERT_EQ(mkdir((dir / "wire").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "WIRE").c_str(), 0755), 0);
    EXPECT_EQ(ToNativePath(dir.Path() + "WIRE\\x"), dir.Path() + "WIRE/x");
    EXPECT_EQ(ToNativePath(dir.Path() + "wire\\x"), dir.Path() + "wire/x");
}

} // namespace
