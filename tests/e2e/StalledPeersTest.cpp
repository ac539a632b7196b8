// A station whose FTP, HTTP and SMTP servers all stop answering: its serial line is served as if
// they were not there, and a close request is answered at once.
#include "HeadlessStation.h"

#include "support/PseudoTerminal.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

namespace {

using e2e::Program;
using e2e::StationFolder;

TEST(StalledPeersTest, SerialStoriesArriveAndTheStationClosesWhileEveryServerStalls) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    testsupport::TempDir records;
    // Each accepts the connection and then says nothing at all.
    testsupport::ServerProcess ftp("ftp_scripted.py", {records / "ftp.txt", "--greeting", "none"});
    testsupport::ServerProcess smtp("smtp_scripted.py", {records / "smtp.txt", "--greeting", "none"});
    testsupport::ServerProcess http("http_server.py", {records / "http.txt", records.Path()});
    ASSERT_TRUE(ftp.IsReady());
    ASSERT_TRUE(smtp.IsReady());
    ASSERT_TRUE(http.IsReady());
    testsupport::PseudoTerminal line;

    const std::string services =
        "Service1=0,1,9600,N,8,1\r\n"
        "Service2=0,ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/in/|halvor|s3cret|\r\n"
        "Service3=118,http://127.0.0.1:" + std::to_string(http.Port()) + "/silent\r\n";
    station.WriteSettings(station.Settings(services, "COM1=" + line.SlavePath() + "\r\n") +
                          "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n"
                          "[Postiex]\r\nSMTP Server=127.0.0.1:" + std::to_string(smtp.Port()) +
                          "\r\nUser ID=\r\n"
                          "[Service1]\r\nSend Good Stories Via Postie=Yes\r\nGood Stories Email To=desk@example.com\r\n");

    Program headless = testsupport::StartHeadless(station.base.Path(), {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    ASSERT_TRUE(headless.WaitWhileRunning([&] { return station.Logged("Initializing Service1  0,1,9600,N,8,1"); }))
        << headless.Err();

    // A tick that waited on any of the servers would hold each story for the client's 30 s.
    for (const char* slug : {"FIRST", "SECOND", "THIRD"}) {
        line.WriteFarEnd(e2e::ApStory(slug));
        EXPECT_TRUE(testsupport::WaitUntil([&] { return station.Logged(std::string("Received ") + slug); },
                                           std::chrono::seconds(5)))
            << slug << "\n" << headless.Out();
    }

    const auto signalled = std::chrono::steady_clock::now();
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(std::chrono::seconds(20)), 0) << headless.Err();
    const auto closing = std::chrono::steady_clock::now() - signalled;
    EXPECT_LT(closing, std::chrono::seconds(3)) << std::chrono::duration_cast<std::chrono::milliseconds>(closing).count()
                                                << " ms";
    // The mail server never answered: the close says how many stories' mails did not go.
    EXPECT_TRUE(station.Logged("ERROR: Email messages not sent at exit: 3")) << headless.Out();
    EXPECT_TRUE(station.Logged("Exiting Halvor32"));
}

} // namespace
