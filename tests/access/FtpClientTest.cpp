// The FTP client against a real FTP server (pyftpdlib) on loopback, serving a temporary folder.
#include "access/FtpClient.h"
#include "platform/Clock.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

class FtpClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.IsReady()); }
    bool LogOn(CFtpClient& ftp, const std::string& host = "127.0.0.1", const std::string& password = "s3cret") {
        return ftp.LogOnToServer(host, server.Port(), "halvor", password, "");
    }

    testsupport::TempDir root;   // what the server serves
    testsupport::TempDir local;  // our side
    testsupport::ServerProcess server{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    CFtpClient client;
};

TEST_F(FtpClientTest, LogsOnWithTheRightPasswordOnly) {
    EXPECT_FALSE(LogOn(client, "127.0.0.1", "wrong"));
    EXPECT_EQ(client.m_strRetMsg, "Logon failed");
    EXPECT_FALSE(client.m_bLoggedOn);

    // A name is looked up first; the session keeps the host as it was given.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ASSERT_TRUE(LogOn(client, host));
        EXPECT_TRUE(client.m_bLoggedOn);
        EXPECT_EQ(client.m_strHost, host);
        EXPECT_EQ(client.m_nPort, server.Port());
        EXPECT_EQ(client.m_strUser, "halvor");
        EXPECT_EQ(client.m_strPassword, "s3cret");
        EXPECT_NE(client.m_tLastCommand, 0u);
        EXPECT_TRUE(client.FtpCommand("NOOP", 2));
        client.LogOff();
        EXPECT_FALSE(client.m_bLoggedOn);
        EXPECT_FALSE(client.FtpCommand("NOOP", 2));
        EXPECT_EQ(client.m_strRetMsg, "Network error");
    }
}

TEST_F(FtpClientTest, StoresAndFetchesFilesByteForByte) {
    ASSERT_TRUE(LogOn(client));
    // Empty, one byte, just over one piece of the data buffer, several megabytes.
    const std::size_t sizes[] = {0, 1, 10001, 5 * 1024 * 1024 + 7};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "file" + std::to_string(size) + ".bin";
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        WriteFileBytes(local / name, bytes);
        EXPECT_TRUE(client.MoveFile("/" + name, local / name, false));
        EXPECT_EQ(client.m_strErrorMsg, "");
        EXPECT_EQ(ReadFileBytes(root / name), bytes);

        EXPECT_TRUE(client.MoveFile("ftp://127.0.0.1/" + name, local / ("copy-" + name), true));
        EXPECT_EQ(client.m_strErrorMsg, "");
        EXPECT_EQ(ReadFileBytes(local / ("copy-" + name)), bytes);
    }
    EXPECT_TRUE(client.MoveFile("/missing.bin", local / "missing.bin", true));
    EXPECT_EQ(client.m_strErrorMsg, "Failure from trying to Send command string.");
}

TEST_F(FtpClientTest, ListsAFolderIntoTheTableAndWalksIt) {
    WriteFileBytes(root / "notes.txt", std::string(531, 'n'));
    WriteFileBytes(root / "empty.txt", "");
    std::filesystem::create_directory(root / "pub");
    ASSERT_TRUE(LogOn(client));

    const int handle = client.FindFirst("/");
    ASSERT_EQ(handle, 0);
    EXPECT_EQ(g_nCurrentFileFind, 1);
    std::map<std::string, std::pair<int, std::int64_t>> entries;
    while (client.FindNext(handle)) {
        const tagFTP_CLIENT_FILE_FIND& entry = g_FtpClientFileFindStruct[handle];
        entries[entry.m_strName] = {entry.m_bTryCwd, entry.m_nSize};
    }
    EXPECT_EQ(g_FtpClientFileFindStruct[handle].m_strName, "");
    // The lines end in CR LF; the name keeps the CR, as the file layer expects.
    const std::map<std::string, std::pair<int, std::int64_t>> expected{
        {"empty.txt\r", {0, 0}}, {"notes.txt\r", {0, 531}}, {"pub\r", {1, entries["pub\r"].second}}};
    EXPECT_EQ(entries, expected);
    client.FindClose(handle);
    EXPECT_EQ(g_nCurrentFileFind, 0);

    // A folder that is not there lists as empty as soon as the server says so: on a clock that
    // never moves, no time-out could end the wait.
    platform::ManualClock still;
    platform::ScopedClock scoped(still);
    int missing = -1;
    ASSERT_TRUE(testsupport::EndsWithin([&] { missing = client.FindFirst("/nowhere"); }));
    EXPECT_EQ(client.m_nReplyClass, 5);
    EXPECT_EQ(client.FindNext(missing), 0);
    client.FindClose(missing);
    EXPECT_EQ(g_nCurrentFileFind, 0);
    // The next listing finds the data connection free again.
    const int again = client.FindFirst("/");
    EXPECT_NE(client.FindNext(again), 0);
    client.FindClose(again);
}

TEST_F(FtpClientTest, AConnectionThatClosesEndsTheWaitForItsReply) {
    platform::ManualClock still;
    platform::ScopedClock scoped(still);
    CFtpClient refused;
    bool loggedOn = true;
    // Nothing listens on port 1: the refused connect answers at once.
    ASSERT_TRUE(testsupport::EndsWithin([&] { loggedOn = refused.LogOnToServer("127.0.0.1", 1, "halvor", "s3cret", ""); }));
    EXPECT_FALSE(loggedOn);

    ASSERT_TRUE(LogOn(client));
    server.Stop();
    bool answered = true;
    ASSERT_TRUE(testsupport::EndsWithin([&] { answered = client.FtpCommand("NOOP", 2); }));
    EXPECT_FALSE(answered);
}

TEST_F(FtpClientTest, ListingHandlesFormAStackOfNine) {
    ASSERT_TRUE(LogOn(client));
    for (int expected = 0; expected < 9; ++expected)
        ASSERT_EQ(client.FindFirst("/"), expected);
    EXPECT_EQ(client.FindFirst("/"), -1);
    EXPECT_EQ(g_nCurrentFileFind, 9);
    client.FindClose(8);
    EXPECT_EQ(client.FindFirst("/"), 8);
    // Handles outside the table are refused.
    EXPECT_EQ(client.FindNext(10), 0);
    EXPECT_EQ(client.FindNext(-1), 0);
    client.FindClose(10);
    EXPECT_EQ(g_nCurrentFileFind, 9);

    const struct {
        int close, count;
    } steps[] = {{8, 8}, {7, 7}, {6, 6}, {3, 6}, {5, 5}, {4, 3}, {2, 2}, {0, 2}, {1, 0}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.close);
        client.FindClose(step.close);
        EXPECT_EQ(g_nCurrentFileFind, step.count);
    }
}

TEST_F(FtpClientTest, MakesRenamesAndDeletes) {
    WriteFileBytes(root / "notes.txt", "text");
    ASSERT_TRUE(LogOn(client));
    EXPECT_TRUE(client.FtpCommand("MKD made", 2));
    EXPECT_TRUE(std::filesystem::is_directory(root / "made"));
    EXPECT_TRUE(client.FtpCommand("RNFR notes.txt", 3));
    EXPECT_TRUE(client.FtpCommand("RNTO made/moved.txt", 2));
    EXPECT_EQ(ReadFileBytes(root / "made/moved.txt"), "text");
    EXPECT_TRUE(client.FtpCommand("DELE made/moved.txt", 2));
    EXPECT_FALSE(std::filesystem::exists(root / "made/moved.txt"));
    EXPECT_FALSE(client.FtpCommand("DELE made/moved.txt", 2));
    EXPECT_EQ(client.m_nReplyClass, 5);

    // After QUIT the same client starts a new session.
    client.LogOff();
    ASSERT_TRUE(LogOn(client));
    EXPECT_TRUE(client.FtpCommand("NOOP", 2));
}

} // namespace
