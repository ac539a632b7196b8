/*
 * Checks LeaseProbe, which reports for a file and a lease kind whether it is Free, InUse when
 * another open descriptor conflicts, or Unavailable when the path is not a regular file reached
 * without a link. OtherProcessHolder forks a child that opens the file and keeps it open until the
 * holder is destroyed, so each probe runs against a known set of openers. A probe by path must
 * leave no lease behind, while a probe on an open File keeps its lease until that File closes.
 * WriteUnshared returns InUse and leaves the bytes alone when another process holds the file.
 */
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"

namespace {

using platform::LeaseKind;
using platform::LeaseProbe;
using platform::LeaseState;

// Another process that holds a file open with the given flags until the object goes.
class OtherProcessHolder {
public:
    // The child reports over the ready pipe whether its open worked, then blocks on the release
    // pipe. The parent waits for that report, so a holder whose Opened() is true already holds the
    // file. If a pipe cannot be made no child exists and Opened() stays false; if fork fails, the
    // read sees end of file and Opened() is false as well.
    OtherProcessHolder(const std::string& path, int flags) {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0 || ::pipe(release) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            // The child never closes this descriptor; it lives until _exit, which is what keeps
            // the file held. With O_NONBLOCK the open fails while a conflicting lease is held, and
            // Opened() reports that.
            const char opened = ::open(path.c_str(), flags) >= 0 ? 1 : 0;
            (void)!::write(ready[1], &opened, 1);
            // Returns only when the parent closes its write end and the read sees end of file.
            char ignored = 0;
            (void)!::read(release[0], &ignored, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char opened = 0;
        // A short read and a zero byte both count as not opened.
        m_bOpened = ::read(ready[0], &opened, 1) == 1 && opened == 1;
        ::close(ready[0]);
    }
    // The write end must close before waitpid: the child leaves only after its read on the release
    // pipe ends, so the reverse order would wait forever.
    ~OtherProcessHolder() {
        if (m_release >= 0)
            ::close(m_release);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    bool Opened() const { return m_bOpened; }

private:
    // A pid and descriptor of -1 mark a holder whose setup failed, so the destructor skips the
    // close and the wait.
    pid_t m_pid = -1;
    int m_release = -1;
    bool m_bOpened = false;
};

// One row of the table: who holds the file, with which open flags, and the two results expected
// from the probe.
struct HolderCase {
    const char* holder;
    int flags;  // -1: nobody holds the file
    // True when the test opens the file itself rather than through a child process.
    bool sameProcess;
    LeaseState denyWrite;
    LeaseState exclusive;
};

// The rows show that a reader conflicts only with Exclusive, while any writer makes both kinds
// InUse; "a reader elsewhere" expects DenyWrite Free and Exclusive InUse.
TEST(LeaseProbeTest, TellsWhetherOthersHoldTheFileOpen) {
    // The kernel counts a file's openers per file, not per process: a descriptor of the prober's
    // own counts like another process's, so callers probe before they open the file themselves.
    const HolderCase cases[] = {
        {"nobody", -1, false, LeaseState::Free, LeaseState::Free},
        {"a reader elsewhere", O_RDONLY, false, LeaseState::Free, LeaseState::InUse},
        {"a writer elsewhere", O_WRONLY, false, LeaseState::InUse, LeaseState::InUse},
        {"a reader and writer elsewhere", O_RDWR, false, LeaseState::InUse, LeaseState::InUse},
        {"our own reader", O_RDONLY, true, LeaseState::Free, LeaseState::InUse},
        {"our own writer", O_WRONLY, true, LeaseState::InUse, LeaseState::InUse},
    };
    testsupport::TempDir dir;
    const std::string path = dir / "story.txt";
    testsupport::WriteFileBytes(path, "text");
    for (const HolderCase& c : cases) {
        SCOPED_TRACE(c.holder);
        int ownFd = -1;
        std::unique_ptr<OtherProcessHolder> other;
        if (c.flags >= 0 && c.sameProcess)
            ownFd = ::open(path.c_str(), c.flags | O_CLOEXEC);
        else if (c.flags >= 0)
            other = std::make_unique<OtherProcessHolder>(path, c.flags);
        // A holder that never got the file would make an expected InUse fail for the wrong reason;
        // rows with flags -1 pass without one.
        ASSERT_TRUE(c.flags < 0 || ownFd >= 0 || other->Opened());
        EXPECT_EQ(LeaseProbe(path, LeaseKind::DenyWrite), c.denyWrite);
        EXPECT_EQ(LeaseProbe(path, LeaseKind::Exclusive), c.exclusive);
        // Closed before the next row so it does not count as an opener there.
        if (ownFd >= 0)
            ::close(ownFd);
    }
}

// A missing name, a link to a regular file, a FIFO and a directory all give Unavailable for both
// kinds.
TEST(LeaseProbeTest, WhatCannotBeOpenedAsARegularFileIsUnavailable) {
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "target.txt", "text");
    ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / "link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
    for (const char* name : {"missing.txt", "link.txt", "pipe", "folder"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LeaseProbe(dir / name, LeaseKind::DenyWrite), LeaseState::Unavailable);
        EXPECT_EQ(LeaseProbe(dir / name, LeaseKind::Exclusive), LeaseState::Unavailable);
    }
}

// A probe by path that reports Free must release its lease before it returns.
TEST(LeaseProbeTest, LeavesNoLeaseBehindForTheNextWriter) {
    testsupport::TempDir dir;
    const std::string path = dir / "story.txt";
    testsupport::WriteFileBytes(path, "text");
    ASSERT_EQ(LeaseProbe(path, LeaseKind::Exclusive), LeaseState::Free);
    // A lease still held would make this non-blocking open fail with EWOULDBLOCK.
    OtherProcessHolder writer(path, O_WRONLY | O_NONBLOCK);
    EXPECT_TRUE(writer.Opened());
}

// WriteUnshared records size and version in the FileInfo when one is given, creates the file with
// mode 0600 and truncates, so the 7-byte second text leaves nothing of the 21-byte first one.
TEST(LeaseProbeTest, AnUnsharedWriteReplacesTheWholeFileUnlessAnotherHoldsIt) {
    testsupport::TempDir dir;
    const std::string path = dir / "list.dat";
    platform::FileInfo written;
    EXPECT_EQ(platform::WriteUnshared(path, "a longer first text\r\n", &written), LeaseState::Free);
    // 19 characters of text plus CR and LF.
    EXPECT_EQ(written.size, 21);
    EXPECT_EQ(platform::StatName(path)->SameVersion(written), true);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(platform::WriteUnshared(path, "short\r\n", nullptr), LeaseState::Free);
    EXPECT_EQ(testsupport::ReadFileBytes(path), "short\r\n");

    // A reader or a writer in another process makes the write return InUse without changing the
    // bytes.
    for (int flags : {O_RDONLY, O_WRONLY}) {
        SCOPED_TRACE(flags);
        OtherProcessHolder other(path, flags);
        ASSERT_TRUE(other.Opened());
        EXPECT_EQ(platform::WriteUnshared(path, "not now", nullptr), LeaseState::InUse);
        EXPECT_EQ(testsupport::ReadFileBytes(path), "short\r\n");
    }

    testsupport::WriteFileBytes(dir / "target.txt", "keep");
    ASSERT_EQ(::symlink((dir / "target.txt").c_str(), (dir / "link.dat").c_str()), 0);
    // Through a link the write is Unavailable and the link's target keeps its content.
    EXPECT_EQ(platform::WriteUnshared(dir / "link.dat", "planted", nullptr), LeaseState::Unavailable);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "target.txt"), "keep");
}

// A probe on a File keeps its lease until the File closes: a non-blocking writer elsewhere cannot
// open meanwhile and can afterwards. At the end, a writer elsewhere makes a DenyWrite probe on the
// test's own read descriptor InUse.
TEST(LeaseProbeTest, AProbeOnOurOwnDescriptorHoldsItsLeaseUntilTheFileCloses) {
    testsupport::TempDir dir;
    const std::string path = dir / "story.txt";
    testsupport::WriteFileBytes(path, "text");
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::File::ReadOnly | platform::File::NonBlocking));
        ASSERT_EQ(LeaseProbe(file, LeaseKind::DenyWrite), LeaseState::Free);
        // A writer elsewhere waits while the file is read.
        OtherProcessHolder writer(path, O_WRONLY | O_NONBLOCK);
        EXPECT_FALSE(writer.Opened());
    }
    // The same open as above, now after the File went out of scope and its lease with it.
    OtherProcessHolder writer(path, O_WRONLY | O_NONBLOCK);
    EXPECT_TRUE(writer.Opened());

    OtherProcessHolder holder(path, O_WRONLY);
    ASSERT_TRUE(holder.Opened());
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::ReadOnly | platform::File::NonBlocking));
    EXPECT_EQ(LeaseProbe(file, LeaseKind::DenyWrite), LeaseState::InUse);
}

} // namespace
