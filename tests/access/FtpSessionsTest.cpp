// The file layer's sessions, one per server and account, against real servers on loopback: a server
// that stalls holds up only its own session, failures say why, MDTM times, deadlines, and a reply
// line too long to be one.
#include "access/FTPFile.h"
#include "access/FtpClientPool.h"
#include "access/FtpReply.h"
#include "platform/Clock.h"
#include "support/FastClock.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/ServerRecords.h"
#include "support/SkipClock.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using testsupport::LogOnToFtpServer;
using testsupport::ReadFileBytes;
using testsupport::ServerProcess;
using testsupport::WriteFileBytes;
using Lines = std::vector<std::string>;

std::string Url(int port, const std::string& object, const std::string& password = "s3cret") {
    return "ftp://127.0.0.1:" + std::to_string(port) + "/" + object + "|halvor|" + password + "|";
}

// The names a listing hands out, and its found flag and error text.
struct Listing {
    int level = -1;
    int found = -1;
    std::set<std::string> names;
    std::string error;
    bool refused = false;
};

Listing List(const std::string& url) {
    CFTPFile file;
    Listing listing;
    std::string name;
    listing.level = file.FindFirst(url, name, &listing.found);
    listing.error = file.LastError();
    listing.refused = file.ListingRefused();
    for (; !name.empty(); name = file.FindNext(listing.level))
        listing.names.insert(name);
    file.FindClose(listing.level);
    return listing;
}

class FtpSessionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(good.IsReady());
        testsupport::CloseFtpClientPool();
        ResetFtpStop();
    }
    void TearDown() override {
        testsupport::CloseFtpClientPool();
        ResetFtpStop();
    }
    // A scripted server of its own for each call, recording into a file of its own.
    std::unique_ptr<ServerProcess> Scripted(std::vector<std::string> args) {
        records.push_back(dir / ("record" + std::to_string(records.size())));
        args.insert(args.begin(), records.back());
        auto server = std::make_unique<ServerProcess>("ftp_scripted.py", args);
        EXPECT_TRUE(server->IsReady());
        return server;
    }
    // What the last scripted server was sent, once that many lines are there.
    Lines Sent(std::size_t count) const { return testsupport::AwaitScriptedLines(records.back(), count); }

    testsupport::TempDir root;  // what the good server serves
    testsupport::TempDir dir;   // records and our side
    std::vector<std::string> records;
    ServerProcess good{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
};

TEST_F(FtpSessionsTest, AStalledServerHoldsUpOnlyItsOwnSessionWhileAnotherIsListedAndReadAtItsPace) {
    std::filesystem::create_directory(root / "in");
    WriteFileBytes(root / "in/a.txt", "story a");
    WriteFileBytes(root / "in/b.txt", "story b");
    // Never answers the logon: every wait of its session lasts.
    const std::unique_ptr<ServerProcess> stalled = Scripted({"--reply", "USER=none"});

    struct Stalled {
        std::atomic<bool> ended{false};
        Listing listing;
    };
    auto onStalled = std::make_shared<Stalled>();
    std::thread waiting([onStalled, url = Url(stalled->Port(), "in/")] {
        onStalled->listing = List(url);
        onStalled->ended = true;
    });
    Sent(1);  // its logon is under way

    // The other server's work, owning what it touches.
    struct Work {
        Listing first, second;
        bool opened = false;
        std::string text;
    };
    auto work = std::make_shared<Work>();
    const std::uint64_t sleptBefore = clock.SleptMs();
    const bool done = testsupport::EndsWithin([work, port = good.Port()] {
        work->first = List(Url(port, "in/"));
        CFTPFile file;
        work->opened = file.Open(Url(port, "in/a.txt"), CFileString::modeRead);
        file.ReadString(work->text);
        file.Close();
        work->second = List(Url(port, "in/"));
    }, std::chrono::seconds(15));
    EXPECT_TRUE(done);
    EXPECT_FALSE(onStalled->ended);
    if (done) {
        EXPECT_EQ(work->first.found, 1) << work->first.error;
        EXPECT_EQ(work->first.names, (std::set<std::string>{"a.txt", "b.txt"}));
        EXPECT_TRUE(work->opened);
        EXPECT_EQ(work->text, "story a");
        EXPECT_EQ(work->second.names, work->first.names);
        // Paced as a server alone is: no more than the spacing before each of its four steps.
        EXPECT_LE(clock.SleptMs() - sleptBefore, 4u * g_nFtpDelaySeconds * 1000);
    }

    // The close's stop request ends the stalled wait; its listing failed, and says so.
    RequestFtpStop();
    waiting.join();
    EXPECT_EQ(onStalled->listing.found, 0);
    EXPECT_EQ(onStalled->listing.error, "Can't logon to FTP server 127.0.0.1. The station stopped waiting.");
}

TEST_F(FtpSessionsTest, ThreadsListingAtOnceEachWalkTheirOwnListingsNestedToo) {
    testsupport::TempDir otherRoot;
    ServerProcess other{"ftp_server.py", {otherRoot.Path(), "halvor", "s3cret"}};
    ASSERT_TRUE(other.IsReady());
    for (const std::string& folder : {root / "in", root / "in/sub", otherRoot / "in", otherRoot / "in/sub"})
        std::filesystem::create_directory(folder);
    WriteFileBytes(root / "in/one.txt", "1");
    WriteFileBytes(root / "in/sub/inner.txt", "11");
    WriteFileBytes(otherRoot / "in/two.txt", "2");
    WriteFileBytes(otherRoot / "in/sub/deep.txt", "22");

    // Two threads on each server: one session shared by two threads, two sessions side by side.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int port : {good.Port(), good.Port(), other.Port(), other.Port()}) {
        threads.emplace_back([&wrong, port, first = port == good.Port()] {
            for (int round = 0; round < 3; ++round) {
                CFTPFile file;
                std::string name;
                int found = 0;
                const int level = file.FindFirst(Url(port, "in/"), name, &found);
                const Listing inner = List(Url(port, "in/sub/"));
                std::set<std::string> names;
                for (; !name.empty(); name = file.FindNext(level))
                    names.insert(name);
                file.FindClose(level);
                const bool right = found == 1 && names == std::set<std::string>{first ? "one.txt" : "two.txt"} &&
                                   inner.names == std::set<std::string>{first ? "inner.txt" : "deep.txt"};
                wrong += right ? 0 : 1;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(FtpSessionsTest, AFailedListingIsToldFromAnEmptyFolderAndSaysWhyWithoutThePassword) {
    std::filesystem::create_directory(root / "empty");
    std::filesystem::create_directory(root / "in");
    WriteFileBytes(root / "in/a.txt", "a");
    WriteFileBytes(dir / "content", "-rw-r--r-- 1 root other 531 Apr  8  1994 file.txt\r\n");
    const std::string goodServer = "ftp://127.0.0.1:" + std::to_string(good.Port()) + "/";
    const struct {
        const char* name;
        std::vector<std::string> scripted;  // else the good server
        std::string object;
        std::string password;
        bool levelOpen;  // a logon that failed leaves no level
        int found;
        std::set<std::string> names;
        std::string error;
        bool fastClock = false;  // for a reply that never comes
    } cases[] = {
        {"empty folder", {}, "empty/", "s3cret", true, 1, {}, ""},
        {"folder with a file", {}, "in/", "s3cret", true, 1, {"a.txt"}, ""},
        {"missing folder", {}, "nowhere/", "s3cret", true, 0, {},
         "Cannot list " + goodServer + "nowhere/. The server said: 550 No such file or directory."},
        {"wrong password", {}, "in/", "wr0ng-pass", false, 0, {},
         "Can't logon to FTP server 127.0.0.1. The server said: 530 Authentication failed."},
        {"a server that repeats the password", {"--reply", "PASS=530 wr0ng-pass is not it"}, "in/", "wr0ng-pass", false,
         0, {}, "Can't logon to FTP server 127.0.0.1. The server said: 530 **** is not it."},
        {"nobody listens", {"none"}, "in/", "s3cret", false, 0, {},
         "Can't logon to FTP server 127.0.0.1. Cannot connect to 127.0.0.1 port 1: Connection refused."},
        {"listing refused", {"--reply", "LIST=450 folder busy"}, "in/", "s3cret", true, 0, {}, "@The server said: 450 folder busy."},
        {"listing cut short", {"--data", "partial", "--content", dir / "content"}, "in/", "s3cret", true, 0, {},
         "@The server said: 426 connection closed; transfer aborted."},
        {"listing never answered", {"--reply", "LIST=none"}, "in/", "s3cret", true, 0, {},
         "@No whole reply came within 30 s.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ServerProcess> scripted;
        int port = good.Port();
        if (!c.scripted.empty() && c.scripted[0] == "none") {
            port = 1;
        } else if (!c.scripted.empty()) {
            scripted = Scripted(c.scripted);
            port = scripted->Port();
        }
        testsupport::FastClock fast(1000);
        std::unique_ptr<platform::ScopedClock> useFast;
        if (c.fastClock)
            useFast = std::make_unique<platform::ScopedClock>(fast);
        const Listing listing = List(Url(port, c.object, c.password));
        EXPECT_EQ(listing.level >= 0, c.levelOpen);
        EXPECT_EQ(listing.found, c.found);
        EXPECT_EQ(listing.names, c.names);
        // "@..." ends the text that starts with where the listing went.
        if (c.error.rfind('@', 0) == 0)
            EXPECT_EQ(listing.error, "Cannot list ftp://127.0.0.1:" + std::to_string(port) + "/" + c.object + ". " +
                                         c.error.substr(1));
        else
            EXPECT_EQ(listing.error, c.error);
        EXPECT_EQ(listing.error.find(c.password), std::string::npos);
        // Refused by the server, as against failed on the way, or a logon that failed first.
        EXPECT_EQ(listing.refused, c.levelOpen && c.error.find("The server said: ") != std::string::npos);

        // Reading and deleting say the same of a logon that failed.
        if (!c.levelOpen) {
            const std::string reason = c.error.substr(c.error.find(". ") + 2);
            CFTPFile file;
            EXPECT_FALSE(file.Open(Url(port, "in/a.txt", c.password), CFileString::modeRead));
            EXPECT_NE(file.LastError().find(reason), std::string::npos) << file.LastError();
            EXPECT_EQ(file.Remove(Url(port, "in/a.txt", c.password)), -1);
            EXPECT_EQ(file.LastError(), "Cannot delete ftp://127.0.0.1:" + std::to_string(port) + "/in/a.txt. " + reason);
            EXPECT_FALSE(file.DeadlinePassed());
        }
    }
    EXPECT_TRUE(std::filesystem::exists(root / "in/a.txt"));
}

TEST_F(FtpSessionsTest, ADeleteTheServerRefusesIsNoDeleteUnlessTheFolderIsListedWholeWithoutIt) {
    // Neither the delete nor the folder's listing: nobody can say the file went.
    std::unique_ptr<ServerProcess> scripted = Scripted({"--reply", "DELE=550 not now", "--reply", "LIST=550 not now"});
    CFTPFile file;
    EXPECT_EQ(file.Remove(Url(scripted->Port(), "in/a.txt")), -1);
    EXPECT_EQ(file.LastError(),
              "Cannot delete ftp://127.0.0.1:" + std::to_string(scripted->Port()) + "/in/a.txt. The server said: 550 not now.");

    // The folder listed whole without it: gone is gone.
    std::filesystem::create_directory(root / "in");
    EXPECT_EQ(file.Remove(Url(good.Port(), "in/a.txt")), 0);
    EXPECT_EQ(file.LastError(), "");
}

TEST(FtpReplyTest, MdtmTimesAreReadAsUtcToTheFractionTheServerGives) {
    const struct {
        std::string reply;
        bool read;
        std::int64_t seconds;
        std::int32_t nanoseconds;
    } cases[] = {
        {"213 20260303141509\r", true, 1772547309, 0},
        {"213 20260303141509.5", true, 1772547309, 500000000},
        {"213 19700101000000.123456789123", true, 0, 123456789},
        {"213 20240229235959", true, 1709251199, 0},
        {"213 20230229000000", false, 0, 0},
        {"213 20261301000000", false, 0, 0},
        {"213 20260303246000", false, 0, 0},
        {"213 2026030314150", false, 0, 0},
        {"213 2026030314150x", false, 0, 0},
        {"213 20260303141509.", false, 0, 0},
        {"213 20260303141509 UTC", false, 0, 0},
        {"250 20260303141509", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        std::int64_t seconds = -1;
        std::int32_t nanoseconds = -1;
        EXPECT_EQ(ReadMdtmTime(c.reply, seconds, nanoseconds), c.read);
        if (c.read) {
            EXPECT_EQ(seconds, c.seconds);
            EXPECT_EQ(nanoseconds, c.nanoseconds);
        }
    }
}

TEST_F(FtpSessionsTest, MdtmGivesTheTimeOrSaysTheServerDoesNotDoItAndThenAsksNoMore) {
    WriteFileBytes(root / "a.txt", "a");
    const timespec times[2] = {{1772547309, 0}, {1772547309, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "a.txt").c_str(), times, 0), 0);
    CFTPFile file;
    FtpFileTime time = file.GetModificationTime(Url(good.Port(), "a.txt"));
    EXPECT_EQ(time.result, FtpFileTime::Result::Known) << file.LastError();
    EXPECT_EQ(time.seconds, 1772547309);
    time = file.GetModificationTime(Url(good.Port(), "missing.txt"));
    EXPECT_EQ(time.result, FtpFileTime::Result::Failed);
    EXPECT_EQ(file.LastError().rfind("No time for ftp://127.0.0.1:" + std::to_string(good.Port()) +
                                         "/missing.txt. The server said: 550 ",
                                     0),
              0u)
        << file.LastError();
    // A file it could not give a time for is no sign that the server does not do MDTM.
    EXPECT_EQ(file.GetModificationTime(Url(good.Port(), "a.txt")).result, FtpFileTime::Result::Known);

    const struct {
        const char* name;
        std::string reply;
    } servers[] = {
        {"not implemented", "MDTM=502 not implemented"},
        {"unknown command", "MDTM=500 what?"},
        {"a 213 without a time", "MDTM=213 yesterday"},
    };
    for (const auto& server : servers) {
        SCOPED_TRACE(server.name);
        const std::unique_ptr<ServerProcess> scripted = Scripted({"--reply", server.reply});
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(file.GetModificationTime(Url(scripted->Port(), "a.txt")).result,
                      FtpFileTime::Result::NotSupported);
        // Asked once; then a NOOP shows the session answered everything up to there.
        EXPECT_TRUE(LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(scripted->Port()), "halvor", "s3cret")
                        ->FtpCommand("NOOP", 2));
        EXPECT_EQ(Sent(4), (Lines{"USER halvor", "PASS s3cret", "MDTM /a.txt", "NOOP"}));
    }
}

TEST_F(FtpSessionsTest, UnderADeadlineALookAndADeleteSkipThePacingAndGiveUpWhenItComes) {
    std::filesystem::create_directory(root / "in");
    WriteFileBytes(root / "in/a.txt", "a");
    WriteFileBytes(root / "in/b.txt", "b");
    CFTPFile file;
    // Just listed: without a deadline the next step would wait for the spacing.
    ASSERT_EQ(List(Url(good.Port(), "in/")).found, 1);
    const std::uint64_t slept = clock.SleptMs();
    file.SetDeadline(clock.MonotonicMs() + 3000);
    std::string name;
    int found = 0;
    const int level = file.FindFirst(Url(good.Port(), "in/a.txt"), name, &found);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(name, "a.txt");
    EXPECT_EQ(file.FindNext(level), "");
    file.FindClose(level);
    EXPECT_EQ(file.Remove(Url(good.Port(), "in/a.txt")), 0) << file.LastError();
    EXPECT_FALSE(file.DeadlinePassed());
    EXPECT_FALSE(std::filesystem::exists(root / "in/a.txt"));
    EXPECT_EQ(clock.SleptMs(), slept);

    // A server that never answers the delete: cut at the deadline, told apart from a refusal.
    const std::unique_ptr<ServerProcess> silent = Scripted({"--reply", "DELE=none"});
    file.SetDeadline(clock.MonotonicMs() + 500);
    EXPECT_EQ(file.Remove(Url(silent->Port(), "in/a.txt")), -1);
    EXPECT_TRUE(file.DeadlinePassed());
    EXPECT_NE(file.LastError().find("The deadline passed."), std::string::npos) << file.LastError();

    // The session busy with another thread's stalled listing: the delete does not wait past the
    // deadline for it.
    const std::unique_ptr<ServerProcess> stalled = Scripted({"--reply", "LIST=none"});
    std::thread lister([url = Url(stalled->Port(), "in/")] { List(url); });
    Sent(5);  // the listing is under way
    file.SetDeadline(clock.MonotonicMs() + 500);
    EXPECT_EQ(file.Remove(Url(stalled->Port(), "in/b.txt")), -1);
    EXPECT_TRUE(file.DeadlinePassed());
    EXPECT_EQ(file.LastError(), "Cannot delete ftp://127.0.0.1:" + std::to_string(stalled->Port()) +
                                    "/in/b.txt. The deadline passed.");
    RequestFtpStop();
    lister.join();
    ResetFtpStop();

    // Without the deadline a refusal is the server's.
    file.SetDeadline(0);
    const std::unique_ptr<ServerProcess> refusing = Scripted({"--reply", "DELE=550 no", "--reply", "LIST=550 no"});
    EXPECT_EQ(file.Remove(Url(refusing->Port(), "in/a.txt")), -1);
    EXPECT_FALSE(file.DeadlinePassed());
}

TEST_F(FtpSessionsTest, APieceOfAReplyLineTooLongToBeOneIsNoReply) {
    // A logon answered with a line of 20000 bytes that starts as a welcome.
    {
        const std::unique_ptr<ServerProcess> scripted = Scripted({"--reply", "USER=230 in", "--long", "USER=20000"});
        CFtpClient client;
        EXPECT_FALSE(client.LogOnToServer("127.0.0.1", scripted->Port(), "halvor", "s3cret", ""));
        EXPECT_EQ(client.m_strRetMsg, "Logon failed");
        EXPECT_EQ(client.m_strFailure, "A reply line was longer than 9999 bytes.");
        EXPECT_FALSE(client.m_bLoggedOn);
    }
    // Through the pool the pause after a failed logon holds: the second try reaches no server.
    {
        const std::unique_ptr<ServerProcess> scripted = Scripted({"--reply", "USER=230 in", "--long", "USER=20000"});
        const auto logOn = [&] {
            return LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(scripted->Port()), "halvor", "s3cret");
        };
        EXPECT_EQ(logOn(), nullptr);
        EXPECT_EQ(Sent(1), Lines{"USER halvor"});
        EXPECT_EQ(logOn(), nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(testsupport::ScriptedLines(records.back()), Lines{"USER halvor"});
    }
    // A command of a session answered so: the command fails and the session ends.
    {
        const std::unique_ptr<ServerProcess> scripted = Scripted({"--long", "NOOP=20000"});
        CFtpClient client;
        ASSERT_TRUE(client.LogOnToServer("127.0.0.1", scripted->Port(), "halvor", "s3cret", ""));
        EXPECT_FALSE(client.FtpCommand("NOOP", 2));
        EXPECT_EQ(client.m_strRetMsg, "");
        EXPECT_FALSE(client.m_bLoggedOn);
    }
}

} // namespace
