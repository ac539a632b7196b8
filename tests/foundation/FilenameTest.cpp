/*
 * Checks how CFilename splits a path into drive, folder, title and extension, and checks the two
 * free helpers that clean a name and that end a folder with a separator. Each test runs a table of
 * cases. SCOPED_TRACE or a streamed message names the input that failed. The Exists test maps
 * drive letter Q onto a temporary folder and clears that mapping at its end, so station-style
 * paths reach real files only inside that test.
 */
#include "foundation/Filename.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

namespace {

// One row holds the input and the four parts expected. GetPath and GetFileName are checked as the
// joins drive plus folder and title plus extension, so they need no columns of their own.
struct SplitCase {
    std::string path, drive, dir, title, ext;
};

TEST(FilenameTest, SplitsIntoDriveFolderTitleAndExtension) {
    // This builds a 256-character title. For it every part stays empty, while m_strPath still
    // holds the whole text.
    const std::string longName(256, 'n');
    // Only the last dot starts the extension (archive.tar.gz). A dot in a folder name makes none
    // (Wire.d). A name that begins with a dot is all extension, with an empty title.
    const SplitCase cases[] = {
        {"C:\\Wire\\News\\story.txt", "C:", "\\Wire\\News\\", "story", ".txt"},
        {"story", "", "", "story", ""},
        {"archive.tar.gz", "", "", "archive.tar", ".gz"},
        {"C:story.txt", "C:", "", "story", ".txt"},
        {"/var/wire/feed.dat", "", "/var/wire/", "feed", ".dat"},
        {"ftp://host/dir/x.txt", "", "ftp://host/dir/", "x", ".txt"},
        {"C:\\Wire.d\\noext", "C:", "\\Wire.d\\", "noext", ""},
        {"C:\\Wire\\", "C:", "\\Wire\\", "", ""},
        {"\\Wire\\.profile", "", "\\Wire\\", "", ".profile"},
        {"C:\\" + longName + ".txt", "", "", "", ""},  // title too long: left unsplit
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CFilename name(c.path);
        EXPECT_EQ(name.m_strPath, c.path);
        EXPECT_EQ(name.m_szDrive, c.drive);
        EXPECT_EQ(name.m_szDir, c.dir);
        EXPECT_EQ(name.GetTitle(), c.title);
        EXPECT_EQ(name.GetExt(), c.ext);
        EXPECT_EQ(name.GetPath(), c.drive + c.dir);
        EXPECT_EQ(name.GetFileName(), c.title + c.ext);
    }
}

TEST(FilenameTest, SetPathReplacesEveryPart) {
    CFilename name("C:\\Wire\\News\\story.txt");
    // The new path has no folder, so the old drive and folder must be cleared, not kept.
    name.SetPath("plain");
    EXPECT_EQ(name.GetPath(), "");
    EXPECT_EQ(name.GetFileName(), "plain");
    name.SetPath("");
    EXPECT_EQ(name.GetFileName(), "");
}

TEST(FilenameTest, ExistsFindsFilesAndFoldersThroughTheDrive) {
    TempDir dir;
    testsupport::WriteFileBytes(dir / "story.txt", "x");
    ASSERT_TRUE(platform::MakeDirectory(dir / "News"));
    platform::SetDriveFolder('Q', dir.Path());

    EXPECT_TRUE(CFilename("Q:\\story.txt").Exists());
    EXPECT_TRUE(CFilename("Q:\\STORY.TXT").Exists());  // names ignore case, as on the station
    EXPECT_TRUE(CFilename("Q:\\News").Exists());
    EXPECT_TRUE(CFilename("Q:\\News\\").Exists());
    EXPECT_TRUE(CFilename(dir / "News\\").Exists());
    EXPECT_FALSE(CFilename("Q:\\missing.txt").Exists());
    EXPECT_FALSE(CFilename("Q:\\missing\\story.txt").Exists());
    // The explicit length keeps the NUL and the text after it, so the name must not be read as the
    // existing Q:\story.txt.
    EXPECT_FALSE(CFilename(std::string("Q:\\story.txt\0.bak", 18)).Exists());
    EXPECT_FALSE(CFilename("").Exists());
    platform::SetDriveFolder('Q', "");
}

TEST(FilenameTest, MakeValidFileName) {
    struct Case {
        std::string in;
        bool pathsAllowed;
        std::string out;
    };
    // Spaces and control bytes become '_', and so do bytes from 0x80 up. Brackets, quotes and most
    // other marks are dropped. Runs of '-' or '_' shrink to one, and a name left empty becomes
    // "z". With pathsAllowed, the drive colon and the backslash stay.
    const Case cases[] = {
        {"Fire & Rescue (update)", false, "Fire_Rescue_update"},
        {"C:\\x", false, "Cx"},
        {"C:\\x", true, "C:\\x"},
        {"a/b", false, "ab"},
        {"??", false, "z"},
        {"", false, "z"},
        {"a--b", false, "a-b"},
        {"a---b", false, "a-b"},
        {"a__b", false, "a_b"},
        {"\x80\xE9\xFF", false, "_"},
        {"[x]{y}(z)?*',;#<>%$\"w", false, "xyzw"},
        {"tab\there|pipe\x7F", false, "tab_here_pipe_"},
        {std::string("nul\0byte", 8), false, "nul_byte"},
        {"\n\r", false, "_"},
        {"SLUG.120500.20130704.txt", false, "SLUG.120500.20130704.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        MakeValidFileName(text, c.pathsAllowed);
        EXPECT_EQ(text, c.out);
    }
}

TEST(FilenameTest, AddTrailingSeparator) {
    // An existing separator is not doubled, and an empty path stays empty. A '/' is added to
    // URL-like text and to "host:21"; a '\' is added to the rest, mixed paths included.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"C:", "C:\\"},
        {"C:\\Wire", "C:\\Wire\\"},
        {"C:\\Wire\\", "C:\\Wire\\"},
        {"ftp://host/dir", "ftp://host/dir/"},
        {"ftp://host/dir/", "ftp://host/dir/"},
        {"host:21", "host:21/"},
        {"Wire", "Wire\\"},
        {"C:/mixed\\path", "C:/mixed\\path\\"},
    };
    for (const auto& [in, out] : cases) {
        std::string path = in;
        AddTrailingSeparator(path);
        EXPECT_EQ(path, out) << in;
    }
}

} // namespace
