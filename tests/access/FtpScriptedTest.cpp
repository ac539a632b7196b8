// The FTP client against a scripted server on loopback: exact replies, replies in pieces, silence,
// refusals and data connections that misbehave. Waits of 30 s pass quickly on a fast clock.
#include "access/FtpClient.h"
#include "access/FtpClientPool.h"
#include "platform/Clock.h"
#include "support/FastClock.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/ServerRecords.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testsupport::ReadFileBytes;
using testsupport::ServerProcess;
using Lines = std::vector<std::string>;

class FtpScriptedTest : public ::testing::Test {
protected:
    std::string Record() const { return dir / ("record" + std::to_string(starts)); }
    void Start(std::vector<std::string> args = {}) {
        // Each server records into a file of its own: the last client's QUIT may still reach the
        // last server's record after it was told to stop.
        server.reset();
        ++starts;
        args.insert(args.begin(), Record());
        server = std::make_unique<ServerProcess>("ftp_scripted.py", args);
        ASSERT_TRUE(server->IsReady());
    }
    int Port() const { return server->Port(); }
    bool LogOn(CFtpClient& ftp, const std::string& password = "s3cret") {
        return ftp.LogOnToServer("127.0.0.1", Port(), "halvor", password, "");
    }
    // What the server was sent, once that many lines are there.
    Lines Sent(std::size_t count) const { return testsupport::AwaitScriptedLines(Record(), count); }

    testsupport::TempDir dir;
    int starts = 0;
    std::unique_ptr<ServerProcess> server;
};

TEST_F(FtpScriptedTest, LogonWalksTheStepsTheServerAsksFor) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool loggedOn;
        std::string retMsg;
        Lines sent;  // before the client goes
    } cases[] = {
        {"user and password", {}, true, "230 logged on\r", {"USER halvor", "PASS s3cret"}},
        {"user alone", {"--reply", "USER=230 come in"}, true, "230 come in\r", {"USER halvor"}},
        {"an empty account", {"--reply", "PASS=332 account?"}, true, "230 account taken\r",
         {"USER halvor", "PASS s3cret", "ACCT "}},
        {"account asked twice", {"--reply", "PASS=332 account?", "--reply", "ACCT=332 again"}, false, "Logon failed",
         {"USER halvor", "PASS s3cret", "ACCT "}},
        {"wrong password", {"--reply", "PASS=530 no"}, false, "Logon failed", {"USER halvor", "PASS s3cret"}},
        {"greeting refuses", {"--greeting", "421 too busy"}, false, "Logon failed", {}},
        {"multi-line greeting", {"--greeting", "220-welcome\n to the test\n220 ready"}, true, "230 logged on\r",
         {"USER halvor", "PASS s3cret"}},
        {"replies in pieces",
         {"--greeting", "22|0-multi|\n220 re|ady", "--reply", "USER=331 pass|word please", "--reply", "PASS=2|30 in"},
         true, "230 in\r", {"USER halvor", "PASS s3cret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.args);
        {
            CFtpClient client;
            EXPECT_EQ(LogOn(client), c.loggedOn);
            EXPECT_EQ(client.m_bLoggedOn, c.loggedOn);
            EXPECT_EQ(client.m_strRetMsg, c.retMsg);
            EXPECT_EQ(Sent(c.sent.size()), c.sent);
        }
        // A client that goes logs off; one whose logon failed has nothing to say.
        Lines after = c.sent;
        if (c.loggedOn)
            after.push_back("QUIT");
        EXPECT_EQ(Sent(after.size()), after);
    }
}

TEST_F(FtpScriptedTest, ASessionIsKeptForTheSameParametersOnly) {
    Start();
    CFtpClient client;
    ASSERT_TRUE(LogOn(client));
    ASSERT_TRUE(LogOn(client));
    ASSERT_TRUE(LogOn(client, "other"));
    EXPECT_EQ(client.m_strPassword, "other");
    EXPECT_TRUE(client.FtpCommand("NOOP", 2));
    EXPECT_EQ(Sent(6), (Lines{"USER halvor", "PASS s3cret", "QUIT", "USER halvor", "PASS other", "NOOP"}));
}

TEST_F(FtpScriptedTest, ALogonWithoutAnswerFailsAfterTheTimeOut) {
    // A port where nobody listens any more.
    const int closedPort = [] {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        return static_cast<int>(ntohs(address.sin_port));
    }();
    testsupport::FastClock fast(1000);
    platform::ScopedClock scoped(fast);
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"silent server", {"--greeting", "none"}},
        {"greeting without its last line", {"--greeting", "220-first\n220-second"}},
        {"refused connect", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.args);
        CFtpClient client;
        EXPECT_FALSE(client.LogOnToServer("127.0.0.1", c.args.empty() ? closedPort : Port(), "halvor", "s3cret", ""));
        EXPECT_EQ(client.m_strRetMsg, "Logon failed");
        EXPECT_FALSE(client.m_bLoggedOn);
    }
}

TEST_F(FtpScriptedTest, RepliesAreTakenWholeAndInOrder) {
    Start({"--reply", "STAT=211-begin|ning\n free text\n211-more\n211 e|nd", "--reply", "SYST=215 one\n215 two",
           "--reply", "MDTM=550 no such file", "--reply", "HELP=214-help follows\n and never ends"});
    CFtpClient client;
    ASSERT_TRUE(LogOn(client));
    EXPECT_TRUE(client.FtpCommand("STAT", 2));
    EXPECT_EQ(client.m_strRetMsg, "211 end\r");
    // Two replies in one read: the second waits for the next read of a reply.
    EXPECT_TRUE(client.FtpCommand("SYST", 2));
    EXPECT_EQ(client.m_strRetMsg, "215 one\r");
    EXPECT_TRUE(client.FtpCommand("", 2));
    EXPECT_EQ(client.m_strRetMsg, "215 two\r");
    EXPECT_FALSE(client.FtpCommand("MDTM x", 2));
    EXPECT_EQ(client.m_strRetMsg, "550 no such file\r");
    EXPECT_EQ(client.m_nReplyClass, 5);

    testsupport::FastClock fast(1000);
    platform::ScopedClock scoped(fast);
    EXPECT_FALSE(client.FtpCommand("HELP", 2));
    EXPECT_EQ(client.m_strRetMsg, "");
}

TEST_F(FtpScriptedTest, CommandsWithLineBreaksAreNeverSent) {
    Start();
    CFtpClient client;
    ASSERT_TRUE(LogOn(client));
    for (const std::string& command : {std::string("DELE a\r\nDELE b"), std::string("DELE a\n"),
                                       std::string("DELE a\rb"), std::string("DELE a\0b", 8)})
        EXPECT_FALSE(client.FtpCommand(command, 2));
    EXPECT_TRUE(client.MoveFile("a\r\nDELE b", dir / "local", true));
    EXPECT_EQ(client.m_strErrorMsg, "Failure trying to Send command string.");
    const int handle = client.FindFirst("x\r\nDELE y");
    EXPECT_EQ(client.FindNext(handle), 0);
    client.FindClose(handle);
    EXPECT_TRUE(client.FtpCommand("NOOP", 2));
    EXPECT_EQ(Sent(7), (Lines{"USER halvor", "PASS s3cret", "TYPE I", "PASV", "TYPE I", "PASV", "NOOP"}));
}

TEST_F(FtpScriptedTest, AFailedLogonClosesTheConnection) {
    Start({"--reply", "PASS=530 no"});
    CFtpClient client;
    ASSERT_FALSE(LogOn(client));
    EXPECT_FALSE(client.FtpCommand("NOOP", 2));
    EXPECT_EQ(client.m_strRetMsg, "Network error");
    EXPECT_EQ(Sent(2), (Lines{"USER halvor", "PASS s3cret"}));
}

TEST_F(FtpScriptedTest, DataConnectionsThatMisbehave) {
    // Served for RETR and LIST alike: 2000 listing lines of the same length.
    std::string content;
    for (int i = 0; i < 2000; ++i) {
        char line[80];
        std::snprintf(line, sizeof line, "-rw-r--r-- 1 root other 531 Apr  8  1994 file%04d.txt\r\n", i);
        content += line;
    }
    testsupport::WriteFileBytes(dir / "content", content);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string received;
        std::string error;
        int entries;
    } cases[] = {
        // The data connection goes to the server we talk to, never to the host a reply names.
        {"PASV names another host", {"--pasv-host", "10,9,8,7"}, content, "", 2000},
        {"data and its close before the 150", {"--data", "first"}, content, "", 2000},
        {"data connection closes early", {"--data", "partial"}, content.substr(0, content.size() / 2),
         "Failure during data transfer. m_strRetMsg: 426 connection closed; transfer aborted\r DataError: 0", 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--content", dir / "content"});
        Start(args);
        CFtpClient client;
        ASSERT_TRUE(LogOn(client));
        EXPECT_TRUE(client.MoveFile("FTP://somewhere/dir/file.txt", dir / "copy", true));
        EXPECT_EQ(client.m_strErrorMsg, c.error);
        EXPECT_EQ(ReadFileBytes(dir / "copy"), c.received);
        EXPECT_EQ(Sent(5), (Lines{"USER halvor", "PASS s3cret", "TYPE I", "PASV", "RETR /dir/file.txt"}));

        const int handle = client.FindFirst("/");
        int entries = 0;
        while (client.FindNext(handle))
            ++entries;
        client.FindClose(handle);
        EXPECT_EQ(entries, c.entries);
    }
}

TEST_F(FtpScriptedTest, UploadsEndWithTheCloseOfTheDataConnection) {
    const std::string content(25000, 'u');
    testsupport::WriteFileBytes(dir / "upload", content);
    Start();
    CFtpClient client;
    ASSERT_TRUE(LogOn(client));
    EXPECT_TRUE(client.MoveFile("ftp://host", dir / "upload", false));
    EXPECT_EQ(client.m_strErrorMsg, "");
    EXPECT_EQ(ReadFileBytes(Record() + ".stor"), content);
    EXPECT_EQ(Sent(5).back(), "STOR ftp://host");
}

TEST_F(FtpScriptedTest, EachTransferFailureHasItsText) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string local;
        std::string error;
    } cases[] = {
        {"no local folder", {}, "missing/copy", "Failure trying to open file on local machine."},
        {"binary refused", {"--reply", "TYPE=504 no"}, "copy", "Failure trying to set Binary mode."},
        {"passive refused", {"--reply", "PASV=502 no"}, "copy", "Failure trying to set PASV mode."},
        {"no address", {"--reply", "PASV=227 somewhere"}, "copy", "Failure trying to decode IP address and Port number."},
        {"file refused", {"--reply", "RETR=550 no such file"}, "copy", "Failure from trying to Send command string."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.args);
        CFtpClient client;
        ASSERT_TRUE(LogOn(client));
        EXPECT_TRUE(client.MoveFile("/file.txt", dir / c.local, true));
        EXPECT_EQ(client.m_strErrorMsg, c.error);
    }
}

TEST_F(FtpScriptedTest, ASilentDataConnectionTimesOut) {
    Start({"--data", "silent"});
    CFtpClient client;
    ASSERT_TRUE(LogOn(client));
    // Slow enough for the replies before the silence to come in time.
    testsupport::FastClock fast(50);
    platform::ScopedClock scoped(fast);
    EXPECT_TRUE(client.MoveFile("/file.txt", dir / "copy", true));
    EXPECT_EQ(client.m_strErrorMsg, "Failure during data transfer. m_strRetMsg:  DataError: 0");
}

TEST_F(FtpScriptedTest, AReplyLeftOverOrUnaskedForEndsTheSession) {
    // A second reply to one command, or a line the server sends while nobody asked: whatever
    // comes next could be taken for the next command's reply, so the session goes instead.
    const struct {
        const char* name;
        std::string reply;
    } cases[] = {
        {"two replies to one command", "200 fine\n200 again"},
        {"a line while idle", "200 fine\n|421 idle too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start({"--reply", "SYST=" + c.reply});
        CFtpClient client;
        ASSERT_TRUE(LogOn(client));
        EXPECT_TRUE(client.FtpCommand("SYST", 2));
        EXPECT_EQ(client.m_strRetMsg, "200 fine\r");
        // Time for the idle line to come in.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(client.FtpCommand("NOOP", 2));
        EXPECT_EQ(client.m_strRetMsg, "Network error");
        EXPECT_FALSE(client.m_bLoggedOn);
        EXPECT_TRUE(LogOn(client));
        EXPECT_TRUE(client.FtpCommand("NOOP", 2));
        EXPECT_EQ(client.m_strRetMsg, "200 fine\r");
        EXPECT_EQ(Sent(6), (Lines{"USER halvor", "PASS s3cret", "SYST", "USER halvor", "PASS s3cret", "NOOP"}));
    }
}

TEST_F(FtpScriptedTest, AReplyThatNeverEndsFailsAtTheTimeOut) {
    const struct {
        const char* name;
        std::string interval;  // seconds between continuation lines, on the wall clock
    } cases[] = {
        // 5 s apart on the client's clock: each line well within the time-out, the reply not.
        {"a line every 5 s", "0.05"},
        {"as fast as they go", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start({"--endless", "HELP=" + c.interval});
        CFtpClient client;
        ASSERT_TRUE(LogOn(client));
        {
            testsupport::FastClock fast(100);
            platform::ScopedClock scoped(fast);
            EXPECT_FALSE(client.FtpCommand("HELP", 2));
        }
        EXPECT_EQ(client.m_strRetMsg, "");
        EXPECT_FALSE(client.m_bLoggedOn);
        EXPECT_FALSE(client.FtpCommand("NOOP", 2));
        EXPECT_EQ(Sent(3), (Lines{"USER halvor", "PASS s3cret", "HELP"}));
    }
}

// The pool and the process-wide stop request start clean for each test.
class FtpScriptedPoolTest : public FtpScriptedTest {
protected:
    void SetUp() override {
        testsupport::CloseFtpClientPool();
        ResetFtpStop();
    }
    void TearDown() override {
        testsupport::CloseFtpClientPool();
        ResetFtpStop();
    }
    CFtpClient* PoolLogOn(const std::string& password = "s3cret") {
        return testsupport::LogOnToFtpServer("127.0.0.1", static_cast<std::uint16_t>(Port()), "halvor", password);
    }
};

TEST_F(FtpScriptedPoolTest, AReplyTooLateNeverAnswersTheNextOperation) {
    testsupport::WriteFileBytes(dir / "content", "the file");
    // TYPE's first reply comes 75 s late on the client's clock; everything else at once.
    Start({"--late", "TYPE=1.5", "--content", dir / "content"});
    testsupport::FastClock fast(50);
    platform::ScopedClock scoped(fast);
    CFtpClient* client = PoolLogOn();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->MoveFile("/file.txt", dir / "first", true));
    EXPECT_EQ(client->m_strErrorMsg, "Failure trying to set Binary mode.");
    EXPECT_FALSE(client->m_bLoggedOn);

    // The next operation logs on afresh and reads its own replies.
    client = PoolLogOn();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->MoveFile("/file.txt", dir / "copy", true));
    EXPECT_EQ(client->m_strErrorMsg, "");
    EXPECT_EQ(ReadFileBytes(dir / "copy"), "the file");
    EXPECT_TRUE(client->FtpCommand("NOOP", 2));
    EXPECT_EQ(client->m_strRetMsg, "200 fine\r");
    EXPECT_EQ(testsupport::FtpPooledClientCount(), 1u);
    EXPECT_EQ(Sent(9), (Lines{"USER halvor", "PASS s3cret", "TYPE I", "USER halvor", "PASS s3cret", "TYPE I", "PASV",
                              "RETR /file.txt", "NOOP"}));
}

TEST_F(FtpScriptedPoolTest, RefusedLogonsBackOffUntilOneWorks) {
    // Ten logons refused, one taken, then refused again.
    Start({"--logons", "nnnnnnnnnnyn"});
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    const std::uint64_t start = clock.MonotonicMs();
    // The seconds at which a logon reached the server.
    std::vector<std::uint64_t> attempts;
    std::size_t seen = 0;
    const auto logOn = [&] {
        CFtpClient* client = PoolLogOn();
        // The server records a logon's lines before it answers them.
        const std::size_t lines = testsupport::ScriptedLines(Record()).size();
        if (lines > seen)
            attempts.push_back((clock.MonotonicMs() - start) / 1000);
        seen = lines;
        return client;
    };

    // A logon a second for 800 s: the pause doubles from 2 s up to 256 s.
    for (int second = 0; second < 800; ++second) {
        EXPECT_EQ(logOn(), nullptr);
        clock.Advance(1000);
    }
    EXPECT_EQ(attempts, (std::vector<std::uint64_t>{0, 2, 6, 14, 30, 62, 126, 254, 510, 766}));

    attempts.clear();
    clock.Advance(1022000 - (clock.MonotonicMs() - start));
    ASSERT_NE(logOn(), nullptr);
    // The server serves one client at a time: this one makes way.
    testsupport::CloseFtpClientPool();
    // A logon that worked starts the pauses again from 2 s.
    for (int second = 0; second < 3; ++second) {
        EXPECT_EQ(logOn(), nullptr);
        clock.Advance(1000);
    }
    EXPECT_EQ(attempts, (std::vector<std::uint64_t>{1022, 1022, 1024}));
}

TEST_F(FtpScriptedPoolTest, AStopRequestEndsEveryStalledWait) {
    testsupport::WriteFileBytes(dir / "content", "the file");
    // A clock that stands still: no time-out ever runs out, only the stop request ends a wait.
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::size_t lines;  // what the server has when the client waits
        // On the session's client, logged on; none: the session's logon itself stalls.
        std::function<void(CFtpClient&)> stalls;
    } cases[] = {
        {"greeting", {"--greeting", "none"}, 0, nullptr},
        {"reply", {"--reply", "HELP=none"}, 3,
         [](CFtpClient& client) { EXPECT_FALSE(client.FtpCommand("HELP", 2)); }},
        {"download", {"--data", "silent"}, 5,
         [this](CFtpClient& client) {
             EXPECT_TRUE(client.MoveFile("/file.txt", dir / "copy", true));
             EXPECT_NE(client.m_strErrorMsg, "");
         }},
        {"listing", {"--data", "silent"}, 5,
         [](CFtpClient& client) {
             const int handle = client.FindFirst("/");
             EXPECT_EQ(client.FindNext(handle), 0);
             CFtpClient::FindClose(handle);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--content", dir / "content"});
        Start(args);
        // The client the session hands out: the stop reaches it through its session.
        CFtpClient* client = nullptr;
        if (c.stalls) {
            client = PoolLogOn();
            ASSERT_NE(client, nullptr);
        }
        // As a close request would, from another thread, once the client waits.
        std::thread closer([&] {
            Sent(c.lines);
            RequestFtpStop();
        });
        if (c.stalls) {
            c.stalls(*client);
            EXPECT_FALSE(client->m_bLoggedOn);
        } else {
            EXPECT_EQ(PoolLogOn(), nullptr);
            EXPECT_EQ(testsupport::FtpPooledClientCount(), 0u);
        }
        closer.join();

        // Until the stop is taken back, nothing waits: no pacing, no logon.
        const std::uint64_t before = clock.MonotonicMs();
        {
            const FtpSessionHold hold("127.0.0.1", static_cast<std::uint16_t>(Port()), "halvor", "s3cret");
            EXPECT_FALSE(hold);
            CFtpSession& session = hold.Session();
            session.Throttle();
            session.NoteCommand();
            session.Throttle();
        }
        EXPECT_EQ(clock.MonotonicMs(), before);
        EXPECT_EQ(PoolLogOn(), nullptr);
        ResetFtpStop();
        // Then a server that answers is served again.
        if (c.stalls) {
            EXPECT_NE(PoolLogOn(), nullptr);
        }
        testsupport::CloseFtpClientPool();
    }
}

} // namespace
