// The per-service socket window against a loopback peer, plain and scrambled.
#include "access/MyAsyncSocket.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Both passes run the same exchange; for the scrambled one the peer is given the window's own
// kScrambleStart, so both ends start scrambling from the same value.
TEST(MyAsyncSocketTest, SendsAndReceivesPlainAndScrambled) {
    // Lines are filed by their first letter; five characters or fewer are dropped; the piece
    // without its line feed waits.
    const std::string incoming = "Command one\\r\\nReply two\\nshort\\nOther three\\nCpart";
    // Every byte goes out, a zero among them, and a line feed only where the text has one.
    const std::string outgoing("hello\0there\r\nbye", 16);
    for (const bool scramble : {false, true}) {
        SCOPED_TRACE(scramble ? "scrambled" : "plain");
        testsupport::TempDir dir;
        std::vector<std::string> args{dir / "record", "--send", incoming};
        if (scramble)
            args.insert(args.end(), {"--scramble", std::to_string(CMyAsyncSocket::kScrambleStart)});
        // The peer writes every byte it receives into the record file, which the end of each pass
        // compares.
        testsupport::ServerProcess peer("socket_peer.py", args);
        ASSERT_TRUE(peer.IsReady());
        {
            CMyAsyncSocket window;
            window.m_bScramble = scramble;
            ASSERT_TRUE(window.EstablishConnection("localhost", peer.Port()));
            // Polls until a line is filed as other. "Other three" is the last complete line sent,
            // so by then the command and reply lines are in too, while "Cpart" still waits for its
            // line feed.
            testsupport::WaitUntil([&] {
                window.ReadIncoming();
                return !window.m_OtherLines.empty();
            });
            EXPECT_EQ(window.m_CommandLines, Lines{"Command one"});
            EXPECT_EQ(window.m_ReplyLines, Lines{"Reply two"});
            EXPECT_EQ(window.m_OtherLines, Lines{"Other three"});
            // outgoing was built with an explicit length of 16, so its zero byte is part of what
            // must go out.
            EXPECT_TRUE(window.SendString(outgoing));
            window.Disconnect();
            // Once disconnected, a send fails and leaves "Network error" as the error text.
            EXPECT_FALSE(window.SendString("after"));
            EXPECT_EQ(window.m_strError, "Network error");
        }
        // Nothing from the failed "after" send may reach the peer: the record holds just the
        // outgoing bytes and then QUIT.
        testsupport::WaitUntil([&] { return testsupport::ReadFileBytes(dir / "record") == outgoing + "QUIT"; });
        EXPECT_EQ(testsupport::ReadFileBytes(dir / "record"), outgoing + "QUIT");
    }
}

// With m_bBinary set, incoming bytes are kept as blocks rather than split into lines, so the line
// feed and the zero survive and no line is filed.
TEST(MyAsyncSocketTest, KeepsBlocksInBinaryMode) {
    testsupport::TempDir dir;
    testsupport::ServerProcess peer("socket_peer.py", {dir / "record", "--send", "one\\ntwo\\x00three"});
    ASSERT_TRUE(peer.IsReady());
    CMyAsyncSocket window;
    window.m_bBinary = true;
    ASSERT_TRUE(window.EstablishConnection("127.0.0.1", peer.Port()));
    std::string received;
    // The blocks are joined afresh on each poll, since the 13 bytes may come in over more than one
    // read.
    testsupport::WaitUntil([&] {
        window.ReadIncoming();
        received.clear();
        for (const auto& block : window.m_Blocks)
            received.append(block.begin(), block.end());
        return received.size() >= 13;
    });
    EXPECT_EQ(received, std::string("one\ntwo\0three", 13));
    EXPECT_TRUE(window.m_OtherLines.empty());

}

// Every service owns one: a hundred of them hold no descriptor and send nothing.
TEST(MyAsyncSocketTest, IdleWindowsHoldNothingOpen) {
    // Counts this process's open descriptors by listing /proc/self/fd.
    auto openDescriptors = [] {
        const std::filesystem::directory_iterator entries("/proc/self/fd");
        return std::distance(begin(entries), end(entries));
    };
    const auto before = openDescriptors();
    {
        std::vector<std::unique_ptr<CMyAsyncSocket>> windows;
        for (int i = 0; i < 100; ++i)
            windows.push_back(std::make_unique<CMyAsyncSocket>());
        // Constructing a window opens no socket.
        EXPECT_EQ(openDescriptors(), before);
        // An unconnected window's send fails the same way a disconnected one's does.
        EXPECT_FALSE(windows.front()->SendString("x"));
        EXPECT_EQ(windows.front()->m_strError, "Network error");
    }
    EXPECT_EQ(openDescriptors(), before);
}

} // namespace
