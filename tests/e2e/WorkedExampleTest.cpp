// The README's worked example, started as the README says: the tree's example/ as the base folder,
// its wire file made with halvor32-mkwire, halvor32-headless started there. Only the loopback
// ports of its servers are those the test's own servers got. Each input delivers a story; the
// story file, the mail and the UDP refeed come out.
#include "HeadlessStation.h"
#include "StoredStories.h"
#include "platform/FileSystem.h"
#include "support/HttpTestServer.h"
#include "support/PseudoTerminal.h"
#include "support/ServerProcess.h"
#include "support/SmtpRecords.h"
#include "support/UdpReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;

const std::string kExample = std::string(HALVOR_SOURCE_DIR) + "/example";
// The folder inputs are looked at every few seconds, an FTP server two seconds per operation:
// generous, so a loaded machine never fails this.
constexpr std::chrono::milliseconds kFolderWait{120000};

void Replace(std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST(WorkedExampleTest, TheExampleStationStoresAStoryFromEachInputAndRelaysThem) {
    testsupport::TempDir base;
    std::filesystem::copy(kExample, base.Path(), std::filesystem::copy_options::recursive);
    const std::string ini = base / "HALVFEED/HALVFEED.INI";

    // The servers the example names, on ports of the test's own.
    testsupport::TempDir ftpRoot;
    ASSERT_TRUE(platform::MakeDirectory(ftpRoot / "in"));
    testsupport::ServerProcess ftp("ftp_server.py", {ftpRoot.Path(), "wire", "wirepass"});
    ASSERT_TRUE(ftp.IsReady());
    testsupport::HttpTestServer http;
    ASSERT_TRUE(http.IsReady());
    testsupport::TempDir mailDir;
    testsupport::ServerProcess smtp("smtp_sink.py", {mailDir / "mails"});
    ASSERT_TRUE(smtp.IsReady());
    testsupport::UdpReceiver udp;
    std::string settings = testsupport::ReadFileBytes(ini);
    Replace(settings, "127.0.0.1:2121", "127.0.0.1:" + std::to_string(ftp.Port()));
    Replace(settings, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(http.Port()));
    Replace(settings, "127.0.0.1:2525", "127.0.0.1:" + std::to_string(smtp.Port()));
    Replace(settings, "Port=61000", "Port=" + std::to_string(udp.Port()));
    testsupport::WriteFileBytes(ini, settings);

    // What must be there before the start: the wire file (halvor32-mkwire makes its folders), the
    // watched folder and the serial device.
    Program mkwire(base.Path(), kBin + "/halvor32-mkwire", {"C/Kestravon/Wire/WIRE.DAT", "4096", "2048"});
    ASSERT_EQ(mkwire.Wait(), 0) << mkwire.Err();
    ASSERT_TRUE(platform::MakeDirectory(base / "C/Wire") && platform::MakeDirectory(base / "C/Wire/In"));
    testsupport::PseudoTerminal wire;
    ASSERT_TRUE(platform::MakeDirectory(base / "dev"));
    ASSERT_EQ(::symlink(wire.SlavePath().c_str(), (base / "dev/wire1").c_str()), 0);
    http.SetFixture("feed.xml", "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Valley</title><item>"
                                "<title>Feed item</title><guid isPermaLink=\"false\">ex-1</guid><description>From the "
                                "feed.</description></item></channel></rss>\n");
    testsupport::WriteFileBytes(base / "C/Wire/In/local.txt", e2e::ApStory('U', 'I', "LOCALFILE", "From the folder."));
    testsupport::WriteFileBytes(ftpRoot / "in/ftp.txt", e2e::ApStory('U', 'I', "FTPFILE", "From the server."));

    Program headless(base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    auto received = [&](const std::string& slug) {
        return headless.Out().find("Received " + slug + "\n") != std::string::npos;
    };
    ASSERT_TRUE(headless.WaitWhileRunning([&] { return received("Feed item"); })) << headless.Out() << headless.Err();
    wire.WriteFarEnd(e2e::ApStory('U', 'I', "SERIALLINE", "From the line."));
    ASSERT_TRUE(headless.WaitWhileRunning([&] { return received("SERIALLINE"); })) << headless.Out();
    ASSERT_TRUE(headless.WaitWhileRunning([&] { return received("LOCALFILE") && received("FTPFILE"); }, kFolderWait))
        << headless.Out();

    // The serial story relayed as it came, the folder's story filed and mailed.
    const std::optional<std::string> datagram = udp.Receive(20000);
    ASSERT_TRUE(datagram.has_value());
    EXPECT_NE(datagram->find("From the line."), std::string::npos) << *datagram;
    const std::vector<std::string> files = platform::ListDirectory(base / "C/Wire/Stories");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].starts_with("LOCALFILE.")) << files[0];
    std::vector<testsupport::SinkMail> mails;
    ASSERT_TRUE(headless.WaitWhileRunning([&] {
        mails = testsupport::ReadSinkMails(mailDir / "mails");
        return !mails.empty();
    }));
    EXPECT_EQ(mails[0].to, "desk@example.com");
    EXPECT_EQ(mails[0].Header("Subject"), "LOCALFILE");

    // Picked up from the folders: the files go once their stories are stored.
    EXPECT_TRUE(headless.WaitWhileRunning(
        [&] { return !platform::PathExists(base / "C/Wire/In/local.txt") && !platform::PathExists(ftpRoot / "in/ftp.txt"); },
        kFolderWait));

    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();
    std::vector<std::string> slugs;
    for (const e2e::Stored& story : e2e::StoredStories(testsupport::ReadFileBytes(base / "C/Kestravon/Wire/WIRE.DAT")))
        slugs.push_back(story.header.slug);
    std::sort(slugs.begin(), slugs.end());
    EXPECT_EQ(slugs, (std::vector<std::string>{"FTPFILE", "Feed item", "LOCALFILE", "SERIALLINE"}));
}

} // namespace
