// The station's temporary folders: what a start sweeps away of stations that died, and what it
// must leave alone. A living station is a real process holding the folder locked.
#include "platform/FileSystem.h"
#include "platform/StationTemp.h"
#include "support/Program.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::WriteFileBytes;

TEST(StationTempTest, AStartRemovesDeadStationsFoldersAndNothingElse) {
    testsupport::TempDir base;
    testsupport::TempDir elsewhere;
    const struct {
        const char* name;
        std::vector<std::string> files;
        bool removed;
    } folders[] = {
        {"halvor32-dead01", {"KVDBTemp3.tmp", "KVDBTemp4.tmp"}, true},
        {"halvor32-dead02", {}, true},
        {"halvor32-kept01", {"KVDBTemp5.tmp", platform::kKeptCopiesMarker}, false},
        {"halvor32-kept02", {platform::kKeptCopiesMarker}, true},  // the operator took the copies
        {"halvor32-live01", {"KVDBTemp6.tmp"}, false},
        {"halvor32-toolong1", {}, false},
        {"other-dead01", {"KVDBTemp7.tmp"}, false},
    };
    for (const auto& folder : folders) {
        std::filesystem::create_directory(base / folder.name);
        for (const std::string& file : folder.files)
            WriteFileBytes(base / folder.name + "/" + file, "copy");
    }
    // Names that only look like a station's folder.
    WriteFileBytes(elsewhere / "precious.txt", "mine");
    std::filesystem::create_directory_symlink(elsewhere.Path(), base / "halvor32-link01");
    WriteFileBytes(base / "halvor32-file01", "a file");

    // Another process lives and holds its folder, as a station does.
    testsupport::TempDir out;
    // The shell becomes sleep with the locked descriptor, so the lock dies with this one process.
    testsupport::Program living(out.Path(), "/bin/sh",
                                {"-c", "exec 9<'" + base / "halvor32-live01" + "' && flock 9 && touch '" + out / "locked" +
                                           "' && exec sleep 600"});
    ASSERT_TRUE(living.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return platform::PathExists(out / "locked"); }));

    EXPECT_EQ(platform::RemoveDeadStationTempFolders(base.Path()), 3);
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder.name);
        EXPECT_EQ(platform::PathExists(base / folder.name), !folder.removed);
        if (folder.removed)
            continue;
        for (const std::string& file : folder.files)
            EXPECT_TRUE(platform::PathExists(base / folder.name + "/" + file)) << file;
    }
    EXPECT_TRUE(platform::PathExists(base / "halvor32-link01"));
    EXPECT_EQ(testsupport::ReadFileBytes(elsewhere / "precious.txt"), "mine");
    EXPECT_EQ(testsupport::ReadFileBytes(base / "halvor32-file01"), "a file");

    // Once its process is gone, its folder is a dead station's too.
    living.Signal(SIGKILL);
    living.Wait();
    EXPECT_EQ(platform::RemoveDeadStationTempFolders(base.Path()), 1);
    EXPECT_FALSE(platform::PathExists(base / "halvor32-live01"));
}

TEST(StationTempTest, AKeptCopyMarksItsFolderForLaterStarts) {
    const std::string folder = platform::StationTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string copy = folder + "KVDBTempKept.tmp";
    ASSERT_TRUE(platform::CreateStationTempFile(copy));
    EXPECT_FALSE(platform::PathExists(folder + platform::kKeptCopiesMarker));
    platform::KeepStationTempFile(copy);
    EXPECT_TRUE(platform::PathExists(copy));
    EXPECT_TRUE(platform::PathExists(folder + platform::kKeptCopiesMarker));
    platform::RemoveStationTempFile(copy);
}

TEST(StationTempTest, ABaseFolderThatCannotHoldTheFolderIsNamedWithTheReason) {
    testsupport::TempDir base;
    WriteFileBytes(base / "plain", "a file");
    const char* old = std::getenv("TMPDIR");
    const std::string previous = old != nullptr ? old : "";
    const struct {
        std::string tmpdir;
        std::string line;  // empty: the base is fine
    } cases[] = {
        {base.Path(), ""},
        {base / "missing", "ERROR: No temporary folder can be made in " + base / "missing/" +
                               " ($TMPDIR, else /tmp): No such file or directory. Files on FTP servers cannot be "
                               "read or written until one can."},
        {base / "plain", "ERROR: No temporary folder can be made in " + base / "plain/" +
                             " ($TMPDIR, else /tmp): Not a directory. Files on FTP servers cannot be read or "
                             "written until one can."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpdir);
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        EXPECT_EQ(platform::StationTempProblem(), c.line);
    }
    if (old != nullptr)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    // The trial leaves nothing behind.
    EXPECT_EQ(platform::ListDirectory(base.Path()), std::vector<std::string>{"plain"});
}

} // namespace
