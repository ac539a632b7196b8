#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

using namespace platform;
using testsupport::TempDir;

namespace {

TEST(FileTest, WriteSeekReadAndLength) {
    TempDir dir;
    File f;
    ASSERT_TRUE(f.Open(dir / "a.bin", File::ReadWrite | File::Create));
    std::string big(300000, 'x');
    big[299999] = 'y';
    ASSERT_TRUE(f.Write(big.data(), big.size()));
    EXPECT_EQ(f.Length(), 300000);
    EXPECT_EQ(f.Seek(-1, SEEK_END), 299999);
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(f.Read(&c, 1), 0);
    ASSERT_TRUE(f.WriteAt("AB", 2, 10));
    char two[2];
    EXPECT_EQ(f.ReadAt(two, 2, 10), 2);
    EXPECT_EQ(std::string(two, 2), "AB");
    EXPECT_TRUE(f.Sync());
    EXPECT_TRUE(f.Close());
}

TEST(FileTest, NewFilesAre0600AndNoFollowRefusesLinks) {
    TempDir dir;
    File f;
    ASSERT_TRUE(f.Open(dir / "n", File::WriteOnly | File::Create));
    struct stat st {};
    ASSERT_EQ(stat((dir / "n").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(symlink((dir / "n").c_str(), (dir / "link").c_str()), 0);
    File g;
    EXPECT_FALSE(g.Open(dir / "link", File::WriteOnly | File::NoFollow));
    EXPECT_EQ(g.Error(), ELOOP);
}

TEST(FileTest, InjectedFaultsFailTheNamedOperation) {
    TempDir dir;
    const std::string target = dir / "target";
    ScopedFileFault fault([&](FileOp op, const std::string& path) {
        return (path == target && (op == FileOp::Write || op == FileOp::Remove)) ? ENOSPC : 0;
    });
    File f;
    ASSERT_TRUE(f.Open(target, File::ReadWrite | File::Create));
    EXPECT_FALSE(f.Write("x", 1));
    EXPECT_EQ(f.Error(), ENOSPC);
    EXPECT_FALSE(RemoveFile(target));
    EXPECT_TRUE(PathExists(target));
    File other;
    ASSERT_TRUE(other.Open(dir / "other", File::ReadWrite | File::Create));
    EXPECT_TRUE(other.Write("x", 1));
}

TEST(FileSystemTest, ListingIsSortedIgnoringCaseAndSkipsBackslashNames) {
    TempDir dir;
    for (const char* name : {"b.txt", "A.txt", "c.TXT", "back\\slash"})
        testsupport::WriteFileBytes(dir / name, "");
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"A.txt", "b.txt", "c.TXT"}));
}

TEST(FileSystemTest, AFolderReadOverAndOverSeesEveryEntryComeAndGo) {
    TempDir dir;
    const std::string folder = dir / "in";
    ASSERT_TRUE(MakeDirectory(folder));
    testsupport::WriteFileBytes(folder + "/a.txt", "");
    FolderReader reader;
    reader.SetFolder(folder);
    EXPECT_EQ(reader.ReadNames(), std::vector<std::string>{"a.txt"});
    // Quiet for longer than its clock can blur: from here its listings may be served again.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (int i = 0; i < FolderReader::kFullEvery + 2; ++i)
        ASSERT_EQ(reader.ReadNames(), std::vector<std::string>{"a.txt"}) << i;

    testsupport::WriteFileBytes(folder + "/b.txt", "");
    EXPECT_EQ(reader.ReadNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_TRUE(RemoveFile(folder + "/a.txt"));
    EXPECT_EQ(reader.ReadNames(), std::vector<std::string>{"b.txt"});

    // A folder removed and made again under the name is the one read.
    ASSERT_TRUE(RemoveFile(folder + "/b.txt"));
    ASSERT_EQ(::rmdir(folder.c_str()), 0);
    EXPECT_EQ(reader.ReadNames(), std::nullopt);
    ASSERT_TRUE(MakeDirectory(folder));
    testsupport::WriteFileBytes(folder + "/c.txt", "");
    EXPECT_EQ(reader.ReadNames(), std::vector<std::string>{"c.txt"});
}

// A watched folder is listed seldom while it is idle: a folder put in place of it under its name
// (the two swapped in one rename, so the one held never goes) is followed all the same.
TEST(FileSystemTest, AFolderSwappedUnderItsNameIsFollowedHoweverSeldomItIsListed) {
    TempDir dir;
    const std::string folder = dir / "in";
    const std::string staged = dir / "staged";
    ASSERT_TRUE(MakeDirectory(folder));
    ASSERT_TRUE(MakeDirectory(staged));
    testsupport::WriteFileBytes(folder + "/old.txt", "");
    testsupport::WriteFileBytes(staged + "/new.txt", "");
    ManualClock clock;
    ScopedClock scoped(clock);
    FolderReader reader;
    reader.SetFolder(folder);
    ASSERT_EQ(reader.ReadNames(), std::vector<std::string>{"old.txt"});
    ASSERT_EQ(::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
    clock.Advance(FolderReader::kReopenAfterMs);
    EXPECT_EQ(reader.ReadNames(), std::vector<std::string>{"new.txt"});
}

TEST(FileSystemTest, AFolderOfManyReadsIsListedWholeWhileItChanges) {
    TempDir dir;
    const std::string folder = dir / "in";
    ASSERT_TRUE(MakeDirectory(folder));
    // Names of every length up to the longest: several reads of the kernel's listing each time.
    std::vector<std::string> names;
    for (int i = 0; i < 1500; ++i) {
        std::string name = std::to_string(i) + "-";
        name.resize(std::min<std::size_t>(name.size() + static_cast<std::size_t>(i % 254), 255), 'n');
        names.push_back(name);
        testsupport::WriteFileBytes(folder + "/" + name, "");
    }
    FolderReader reader;
    reader.SetFolder(folder);
    for (int round = 0; round < FolderReader::kLookEvery * 2; ++round) {
        const std::string added = "added" + std::to_string(round);
        testsupport::WriteFileBytes(folder + "/" + added, "");
        names.push_back(added);
        const std::optional<std::vector<std::string>> listed = reader.ReadNames();
        ASSERT_TRUE(listed.has_value());
        std::vector<std::string> got = *listed;
        std::vector<std::string> want = names;
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        ASSERT_EQ(got, want) << "round " << round;
    }
}

TEST(FileSystemTest, RenameNeverReplacesAndReadOnlyIsNoWriteBits) {
    TempDir dir;
    testsupport::WriteFileBytes(dir / "a", "1");
    testsupport::WriteFileBytes(dir / "b", "2");
    EXPECT_FALSE(RenameNoReplace(dir / "a", dir / "b"));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "b"), "2");
    EXPECT_TRUE(RenameNoReplace(dir / "a", dir / "c"));
    EXPECT_TRUE(SetReadOnly(dir / "c", true));
    EXPECT_TRUE(StatPath(dir / "c")->isReadOnly);
    EXPECT_TRUE(SetReadOnly(dir / "c", false));
    EXPECT_FALSE(StatPath(dir / "c")->isReadOnly);
}

TEST(FileSystemTest, CopyKeepsModeAndTimesAndNeverLeavesHalfACopy) {
    TempDir dir;
    const std::string big(200000, 'a');
    testsupport::WriteFileBytes(dir / "src", big);
    ASSERT_EQ(::chmod((dir / "src").c_str(), 0640), 0);
    const struct timespec times[2] = {{1700000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "src").c_str(), times, 0), 0);

    EXPECT_TRUE(CopyFile(dir / "src", dir / "copy", true));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "copy"), big);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "copy").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, 1600000000);

    testsupport::WriteFileBytes(dir / "src", "new");
    EXPECT_FALSE(CopyFile(dir / "src", dir / "copy", true));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "copy"), big);
    EXPECT_TRUE(CopyFile(dir / "src", dir / "copy", false));
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "copy"), "new");

    {
        ScopedFileFault fault([](FileOp op, const std::string&) { return op == FileOp::Write ? ENOSPC : 0; });
        EXPECT_FALSE(CopyFile(dir / "src", dir / "third", false));
    }
    EXPECT_FALSE(CopyFile(dir / "missing", dir / "fourth", false));
    EXPECT_FALSE(CopyFile(dir.Path(), dir / "fifth", false));
    EXPECT_EQ(ListDirectory(dir.Path()), (std::vector<std::string>{"copy", "src"}));
}

TEST(FileTest, AllocateGivesTheFileItsBlocksAndSaysWhyItCannot) {
    TempDir dir;
    File f;
    ASSERT_TRUE(f.Open(dir / "ring.dat", File::ReadWrite | File::Create));
    ASSERT_TRUE(f.Allocate(1 << 20));
    EXPECT_EQ(f.Length(), 1 << 20);
    struct stat st {};
    ASSERT_EQ(::fstat(f.Fd(), &st), 0);
    EXPECT_GE(static_cast<long long>(st.st_blocks) * 512, 1LL << 20);

    for (int err : {EOPNOTSUPP, ENOSPC}) {
        ScopedFileFault fault([&](FileOp op, const std::string& path) { return op == FileOp::Allocate && path == dir / "ring.dat" ? err : 0; });
        EXPECT_FALSE(f.Allocate(2 << 20));
        EXPECT_EQ(f.Error(), err);
    }
}

} // namespace
