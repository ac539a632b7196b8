// The file work's thread at the close: a job stuck in a local system call is left behind, not
// waited for; a job cut short by the close says nothing; and every FTP operation a job starts
// after the close began fails at once, also once the close's stop of FTP waits is over.
#include "access/FileWork.h"

#include "access/FTPFile.h"
#include "access/FtpClientPool.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/ServerRecords.h"
#include "support/SkipClock.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>

namespace {

// A job that puts a local file on the server: a line when it fails, unless the close cut it short.
CFileWork::Job Upload(const std::string& local, const std::string& url, std::shared_future<void> first = {}) {
    return [=](const FileWorkDeadline& deadline) {
        if (first.valid())
            first.wait();
        CFTPFile file;
        deadline.Apply(file);
        const bool put = file.PutFTPFile(local, url);
        return FileWorkOutcome{put, {}, put || deadline.CutShort(file) ? std::string() : "upload failed"};
    };
}

class FileWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFileBytes(dir / "keys.txt", "key\r\n");
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override {
        ResetFtpStop();
        testsupport::CloseFtpClientPool();
    }
    void Start(const std::vector<std::string>& args) {
        std::vector<std::string> all{Record()};
        all.insert(all.end(), args.begin(), args.end());
        server = std::make_unique<testsupport::ServerProcess>("ftp_scripted.py", all);
        ASSERT_TRUE(server->IsReady());
    }
    std::string Record() const { return dir / "record"; }
    std::string Url() const { return "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/guid.txt|halvor|s3cret|"; }
    bool Sent(const std::string& verb) const {
        const std::vector<std::string> lines = testsupport::ScriptedLines(Record());
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(verb); });
    }

    testsupport::TempDir dir;
    CWorkerPool pool;
    std::unique_ptr<testsupport::ServerProcess> server;
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
};

TEST_F(FileWorkTest, AJobStuckInTheSystemIsLeftBehindAndEndsSafelyLater) {
    std::promise<void> unblock;
    std::shared_future<void> blocked = unblock.get_future().share();
    std::promise<void> started;
    std::promise<void> finished;
    {
        CFileWork work(pool);
        EXPECT_FALSE(work.Outcome("stuck", [blocked, &started, &finished](const FileWorkDeadline&) {
            started.set_value();
            blocked.wait();
            finished.set_value();
            return FileWorkOutcome{true, {}, "done late"};
        }));
        started.get_future().wait();
        EXPECT_FALSE(work.Stop(50));
        EXPECT_FALSE(work.Outcome("stuck", nullptr)) << "nothing comes after a stop";
    }
    // The work is gone; its thread still ends cleanly once the call returns.
    unblock.set_value();
    finished.get_future().wait();
}

TEST_F(FileWorkTest, AnUploadTheCloseCutsShortSaysNothing) {
    Start({"--late", "STOR=30"});
    CFileWork work(pool);
    work.Post(Upload(dir / "keys.txt", Url()));
    work.Post(Upload(dir / "keys.txt", Url()));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Sent("STOR"); }));
    // The close: the job's wait on the server is ended; the job after it never starts.
    work.RequestStop();
    RequestFtpStop();
    EXPECT_TRUE(work.Stop());
    EXPECT_TRUE(work.TakeStatusLines().empty());
    const std::vector<std::string> lines = testsupport::ScriptedLines(Record());
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("STOR"); }), 1);
}

TEST_F(FileWorkTest, AnFtpOperationAJobStartsAfterTheCloseFailsAtOnce) {
    Start({});
    std::promise<void> unblock;
    CFileWork work(pool);
    work.Post(Upload(dir / "keys.txt", Url(), unblock.get_future().share()));
    // The close comes and goes while the job is held up in something local.
    work.RequestStop();
    RequestFtpStop();
    ResetFtpStop();
    unblock.set_value();
    EXPECT_TRUE(work.Stop(5000));
    EXPECT_TRUE(work.TakeStatusLines().empty());
    EXPECT_FALSE(Sent("USER")) << "the server heard nothing of it";
}

} // namespace
