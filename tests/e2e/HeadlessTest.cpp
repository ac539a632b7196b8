// The headless station: its view and loop in process, and halvor32-headless run as a program in
// a fresh base folder, fed through a pseudo-terminal or a watched folder and closed by a signal.
#include "HeadlessStation.h"

#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/HeadlessView.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/SignalWatch.h"
#include "platform/SerialDevice.h"
#include "platform/TickLoop.h"
#include "support/CategoryListLines.h"
#include "support/PseudoTerminal.h"
#include "support/RefeedKeys.h"
#include "support/ServerProcess.h"
#include "support/SkipClock.h"
#include "support/SmtpRecords.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"
#include "wirefile/WireBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace wirebytes;
using e2e::ApStory;
using e2e::kBin;
using e2e::Program;
using e2e::StationFolder;

// Everything written to a temporary stream so far.
std::string StreamText(std::FILE* stream) {
    // Flushing makes buffered writes readable, and rewinding reads from the start, so each call
    // returns the whole stream and not only what is new.
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, stream))
        text.append(buffer, n);
    return text;
}

// The slugs of the stored stories in store order: header frames from frame 1 to the break.
std::vector<std::string> StoredSlugs(const StationFolder& station) {
    return wirebytes::StoredSlugs(station.Data());
}

// One AP-style story of at most 253 bytes as the store must hold it: its header frame, one text
// frame and its index entry.
struct StoredStory {
    // Refers to the caller's story text, which must outlive this struct.
    const std::string& text;
    std::uint16_t number;
    // The story's header frame; its one text frame follows at frame + 1.
    std::uint16_t frame;
    char priority, category;
    const char* slug;
};

// Checks the header frame, the text frame after it and the index entry against one short story.
// The text must be at most 253 bytes, since the payload is compared with the text padded with
// zeros to 253 bytes.
void ExpectStoredStory(const StationFolder& station, const StoredStory& story) {
    SCOPED_TRACE(story.slug);
    const std::string data = station.Data();
    const Frame frame = DecodeFrame(data, story.frame);
    EXPECT_EQ(frame.type, 1);
    EXPECT_EQ(frame.number, story.number);
    const Header header = DecodeHeaderFrame(data, story.frame);
    EXPECT_EQ(header.number, story.number);
    EXPECT_EQ(header.headerFrame, story.frame);
    EXPECT_EQ(header.priority, story.priority);
    EXPECT_EQ(header.category, story.category);
    EXPECT_EQ(header.slug, story.slug);
    EXPECT_EQ(header.ext, std::string("EXT\0", 4));
    EXPECT_EQ(header.version, 1);
    EXPECT_EQ(header.wireType, 0);
    EXPECT_EQ(header.storyStart, 0);
    // bodyStart is the offset just past the story's STX byte.
    EXPECT_EQ(header.bodyStart, story.text.find('\x02') + 1);
    const Frame text = DecodeFrame(data, story.frame + 1u);
    EXPECT_EQ(text.type, 2);
    EXPECT_EQ(text.number, story.number);
    EXPECT_EQ(text.payload, story.text + std::string(253 - story.text.size(), '\0'));

    // IndexSlot is given slots minus the story number: with 16 slots, story 1 gives 15 and story 2
    // gives 14.
    const Header entry = DecodeHeader(IndexSlot(station.Index(), station.slots - story.number));
    EXPECT_EQ(entry.number, story.number);
    EXPECT_EQ(entry.headerFrame, story.frame);
    EXPECT_EQ(entry.slug, story.slug);
}

// The break frame after the last story, and every frame past it as halvor32-mkwire left it.
void ExpectBreakThenUntouched(const StationFolder& station, std::uint16_t frame, std::uint16_t number) {
    const std::string data = station.Data();
    const Frame breakFrame = DecodeFrame(data, frame);
    EXPECT_EQ(breakFrame.type, 4);
    EXPECT_EQ(breakFrame.number, number);
    // Every byte from the frame after the break to the end must equal the copy taken when
    // halvor32-mkwire finished.
    EXPECT_EQ(data.substr((frame + 1u) * kFrame), station.data.substr((frame + 1u) * kFrame));
}

// The daily log of a run on one service that a signal ended: start-up's lines, then `lines`.
std::vector<std::string> RunLog(std::initializer_list<std::string> lines) {
    // The three start-up lines come before `lines`, and the exit line after them.
    std::vector<std::string> log{"Starting Halvor32", "Validated Index for W:\\Wire\\WIRE.DAT",
                                 "Unable to initialize alarm. Invalid COM port."};
    log.insert(log.end(), lines);
    log.push_back("Exiting Halvor32");
    return log;
}

TEST(HeadlessStationTest, CapturesTwoStoriesFromASerialLineAndClosesOnSigterm) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    testsupport::PseudoTerminal line;
    // One service reading COM1, which the [ComPorts] line maps to the pseudo-terminal's slave
    // side.
    const std::string head = station.Settings("Service1=0,1,9600,N,8,1\r\n", "COM1=" + line.SlavePath() + "\r\n");
    station.WriteSettings(head);

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    // The service line opened its port before start-up flushed these lines.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Initializing Service1  0,1,9600,N,8,1"); }))
        << headless.Err();

    // The first story has upper-case priority and category; the store is expected to hold them in
    // lower case.
    const std::string first = ApStory('U', 'I', "FIRST-SLUG", "The first story's body.");
    const std::string second = ApStory('b', 's', "SECOND", "Scores.");
    // Both stories arrive in one write, so the service must split them itself.
    line.WriteFarEnd(first + second);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received SECOND"); })) << headless.Out();

    // SIGTERM closes the station normally: exit status 0 and the exit line last in the log.
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    EXPECT_EQ(station.LogLines(),
              RunLog({"Initializing Service1  0,1,9600,N,8,1", "Received FIRST-SLUG", "Received SECOND"}));
    EXPECT_NE(headless.Out().find("  Starting Halvor32\n"), std::string::npos);
    EXPECT_NE(headless.Out().find("  Exiting Halvor32\n"), std::string::npos);
    // After a normal exit the marker file is still there but no longer read-only.
    EXPECT_EQ(station.MarkerReadOnly(), std::optional<bool>(false));

    // halvor32-mkwire left story 0 on frame 0 and its break on frame 1, so story 1 starts there.
    ExpectStoredStory(station, {first, 1, 1, 'u', 'i', "FIRST-SLUG"});
    // Each short story takes a header frame and one text frame, so story 2 starts two frames after
    // story 1, at frame 3, and the break at frame 5 carries the next number, 3.
    ExpectStoredStory(station, {second, 2, 3, 'b', 's', "SECOND"});
    ExpectBreakThenUntouched(station, 5, 3);

    // Every key start-up knows, in the order it reads them, after the lines it found.
    const std::string expected =
        "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=16\r\nService1=0,1,9600,N,8,1\r\n"
        "Minimize To System Tray=Yes\r\n"
        "MaxFifoBuffers=100\r\n"
        "txt2COMEnabled=No\r\n"
        "FileServicesEnabled=Yes\r\n"
        "FileServiceDelay=5\r\n"
        "AlarmPort=0\r\n"
        "Minimum delay between RSS reads in seconds=60\r\n"
        "Port Echo Filename=\r\n"
        "Port Echo Service=\r\n"
        "[Drives]\r\nW=" + station.base.Path() + "\r\n"
        "[ComPorts]\r\nCOM1=" + line.SlavePath() + "\r\n"
        "[HeartBeat]\r\n"
        "Enable=No\r\n"
        "Filename=C:\\Temp\\HalvorHeartBeat.txt\r\n"
        "MaxFileSizeInBytes=5000\r\n"
        "[ComFileInput]\r\n"
        "DelayInSeconds=5\r\n"
        "Scan Twice Min Passes Comment=This is the minimum number of passes that Halvor must see the file "
        "before it starts checking it.\r\n"
        "Scan Twice Min Passes=20\r\n"
        "[Postiex]\r\n"
        "SMTP Server=smtp.example.com\r\n"
        "User ID=MyUserID\r\n"
        "Password=Changethis\r\n"
        "Email From=halvor32@example.com\r\n"
        "Send Startup Via Postie=No\r\n"
        "Startup Email To=newsroom@example.com\r\n"
        "[Categories]\r\n"
        "Include Categories Comment1=If Include Categories is not NULL, then Exclude Categories will not be used.\r\n"
        "Include Categories Comment2=If both Include Categories and Exclude Categories are NULL, then all "
        "categories will be used.\r\n"
        "Include Categories Comment3=Format=Category1,Category2,Category3\r\n"
        "Include Categories=\r\n"
        "Exclude Categories Comment1=If Include Categories is not NULL, then Exclude Categories will not be used.\r\n"
        "Exclude Categories Comment2=Format=Category1,Category2,Category3\r\n"
        "Exclude Categories=\r\n"
        "[Service1]\r\n"
        "Refeed Default Category=Music\r\n" +
        testsupport::SettingsLines(testsupport::kIgnoredCategoriesCommentLines) +
        testsupport::SettingsLines(testsupport::kCategoryConversionsCommentLines) +
        "Audio Path=W:\\Wire\\Audio\\\r\n"
        + testsupport::kDefaultRefeedKeys +
        "Send Good Stories Via Postie=No\r\n"
        "Good Stories Email To=newsroom@example.com\r\n"
        "Send Filtered Stories Via Postie=No\r\n"
        "Filtered Stories Email To=newsroom@example.com\r\n"
        "Max Idle Time In Minutes=0\r\n"
        "Write Stories To Files=No\r\n"
        "Write Stories To Files Path=C:\\StoriesToFilesPath\r\n"
        "Write Stories To Files Add Zolt Header=No\r\n"
        "Write Stories To Files Max Lines In Wires IDX=10000\r\n"
        "Write Stories To Files Max Age In Wires IDX In Days=999\r\n"
        "Write Stories To Files Add Category To Path=Yes\r\n"
        "Forced Priority=\r\n"
        "Forced Category=\r\n"
        "Delete 00 Characters In Story=No\r\n"
        "Delete 80 Characters In Story=No\r\n"
        "[KickOff]\r\n"
        "Delay-In-Seconds=0\r\n"
        "Timeout-In-Seconds=300\r\n"
        "Story-Timeout-In-Seconds=0\r\n"
        "TXT2COM-Timeout-In-Seconds=0\r\n"
        "[Halvor]\r\n"
        "Filter Limit Extensions=No\r\n";
    // The whole file is compared, so any new default, renamed key or change of order in start-up's
    // write-back changes this expected text.
    EXPECT_EQ(station.SettingsFile(), expected);
}

// A feed drops a story into C:\Wire\In, the C: drive left to its folder under the base folder.
TEST(HeadlessStationTest, StoryDroppedIntoAWatchedFolderIsStoredFiledAndMailed) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    const std::string mailRecord = station.base / "mails.txt";
    // The sink records each mail it receives into mailRecord; its port goes into the settings
    // below.
    testsupport::ServerProcess sink("smtp_sink.py", {mailRecord});
    ASSERT_TRUE(sink.IsReady());
    // The C drive's folders: the watched In folder and the story files' folder, whose i subfolder
    // is where the stored story's file is expected.
    for (const char* folder : {"C", "C/Wire", "C/Wire/In", "C/Stories", "C/Stories/i"})
        platform::MakeDirectory(station.base / folder);
    // Maps category i to International and priority u to Urgent, the names the story list and the
    // file header are expected to show.
    testsupport::WriteFileBytes(station.base / "HALVFEED/$config.kv", "c i = International\r\np u = Urgent\r\n");
    // A scan every second with two passes before a file is taken; the empty User ID is expected to
    // be recorded by the sink as login "-".
    station.WriteSettings(station.Settings("Service1=0,C:\\Wire\\In\r\n") +
                          "[ComFileInput]\r\nDelayInSeconds=1\r\nScan Twice Min Passes=2\r\n"
                          "[Postiex]\r\nSMTP Server=127.0.0.1:" + std::to_string(sink.Port()) +
                          "\r\nUser ID=\r\nEmail From=station@example.com\r\n"
                          "[Service1]\r\nSend Good Stories Via Postie=Yes\r\nGood Stories Email To=desk@example.com\r\n"
                          "Write Stories To Files=Yes\r\nWrite Stories To Files Path=C:\\Stories\r\n"
                          "Write Stories To Files Add Zolt Header=Yes\r\n");

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Initializing Service1  0,C:\\Wire\\In"); }))
        << headless.Err();

    // Written whole outside the folder, then renamed in, as a feed delivers.
    const std::string story = ApStory('U', 'I', "FOLDER-SLUG", "From the folder.");
    const std::string dropped = station.base / "C/Wire/In/0417.txt";
    // dropTime and storedTime bracket the second the pipeline writes into the story list.
    const std::time_t dropTime = platform::Clock().Now();
    testsupport::WriteFileBytes(station.base / "0417.tmp", story);
    // The rename makes the file appear whole in the watched folder, never half written.
    ASSERT_TRUE(platform::RenameNoReplace(station.base / "0417.tmp", dropped));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received FOLDER-SLUG"); })) << headless.Out();
    const std::time_t storedTime = platform::Clock().Now();

    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    EXPECT_EQ(station.LogLines(), RunLog({"Initializing Service1  0,C:\\Wire\\In", "Received FOLDER-SLUG"}));
    // The dropped file is removed once its story is stored.
    EXPECT_FALSE(platform::PathExists(dropped));

    ExpectStoredStory(station, {story, 1, 1, 'u', 'i', "FOLDER-SLUG"});
    // One story stored, so the break is at frame 3 and carries the next number, 2.
    ExpectBreakThenUntouched(station, 3, 2);

    // Every line end of the story, LF alone or CR LF, reaches the file and the mail as CR LF.
    const std::string storyLines = "\x16\x16\x01" "a0417\x1fr w BC-\r\nU I FOLDER-SLUG 04-11 0123\r\n"
                                   "\x02" "From the folder.\r\n\x04";

    // The story list names the file and the second the pipeline took it; the name and the dates
    // follow from that second.
    const std::string list = testsupport::ReadFileBytes(station.base / "C/Stories/$wires.idx");
    // The stamp is the third comma-separated field: parsing starts just after the second comma, so
    // in "1,NAME,S,..." it reads S.
    const std::size_t stampAt = list.find(',', list.find(',') + 1) + 1;
    const std::time_t processed = std::strtoll(list.c_str() + stampAt, nullptr, 10);
    EXPECT_GE(processed, dropTime);
    EXPECT_LE(processed, storedTime);
    // The file name and both date fields come from the same second in local time, so the expected
    // text holds whenever the test runs.
    const std::tm local = platform::LocalTime(processed);
    const std::string name = "FOLDER-SLUG." + platform::FormatTimeC("%H%M%S.%Y%m%d", local) + ".txt";
    const std::string date = platform::FormatTimeC("%m-%d-%Y", local);
    EXPECT_EQ(list, "1," + name + "," + std::to_string(processed) + ",FOLDER-SLUG," + date + ",Urgent,AP," + date +
                        ",,International,,,,,\r\n");
    // Only the story's one file is in the category folder.
    EXPECT_EQ(platform::ListDirectory(station.base / "C/Stories/i"), std::vector<std::string>{name});
    EXPECT_EQ(testsupport::ReadFileBytes(station.base / "C/Stories/i/" + name),
              "QM32_SCRIPT1\r\nFILESLUG:FOLDER-SLUG\r\nFILECATG:International\r\nFILEWHOM:Urgent\r\nFILEWRIT:AP\r\n"
              "FILEDATE:" + date + "\r\nFILESHOW:\r\nFILETIME:\r\nFILENEXT:\r\nFILELUSE:\r\nFILETUSE:\r\n\r\n" +
                  storyLines);

    const std::vector<testsupport::SinkMail> mails = testsupport::ReadSinkMails(mailRecord);
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "station@example.com");
    EXPECT_EQ(mails[0].to, "desk@example.com");
    EXPECT_EQ(mails[0].login, "-");
    EXPECT_EQ(mails[0].Header("Subject"), "FOLDER-SLUG");
    // The mail body is the story with CR LF line ends, followed by one more CR LF.
    EXPECT_EQ(mails[0].Body(), storyLines + "\r\n");
}

// A station folder whose one service watches the "in" folder of an FTP server on loopback that
// holds one story.
class FtpFolderStation {
public:
    // The story is served before the readiness check; only once the server listens are the
    // settings written, since the folder URL needs its port, and Ready() reports either failure.
    FtpFolderStation() {
        platform::MakeDirectory(served / "in");
        testsupport::WriteServedFile(served / "in/0417.txt", story);
        if (!ftp.IsReady())
            return;
        folder = "ftp://127.0.0.1:" + std::to_string(ftp.Port()) + "/in/";
        // The service line is the folder URL, then user and password between bars; delay and
        // minimum passes of 0 let the first scan take the file.
        station.WriteSettings(station.Settings("Service1=0," + folder + "|halvor|s3cret|\r\n") +
                              "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n");
    }
    bool Ready() const { return station.made && ftp.IsReady(); }
    bool OnServer() const { return platform::PathExists(served / "in/0417.txt"); }
    // The password never reaches the log.
    std::vector<std::string> Log() const {
        // The expected log, with the password shown as ****.
        return RunLog({"Initializing Service1  0," + folder + "|halvor|****|", "Received FTP-SLUG"});
    }

    StationFolder station;
    testsupport::TempDir served;
    // Declared after `served`, whose path its arguments use; members are built in declaration
    // order.
    testsupport::ServerProcess ftp{"ftp_server.py", {served.Path(), "halvor", "s3cret"}};
    const std::string story = ApStory('U', 'I', "FTP-SLUG", "From the server.");
    std::string folder;
};

// In this process, on a clock that skips the two seconds every FTP operation waits for the one
// before.
TEST(HeadlessStationTest, StoryOnAnFtpServerFolderIsStoredAndDeletedOnTheServer) {
    FtpFolderStation ftp;
    ASSERT_TRUE(ftp.Ready());
    // The SkipClock, installed for the whole run, counts the sleeps asked of it without waiting
    // them out.
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    bool received = false;
    bool deleted = false;
    const int result = e2e::RunInProcess(ftp.station, [&](CHalvor32Dlg& running) {
        // Each poll of WaitUntil ticks the station once before checking, so the station advances
        // only while a condition is waited on.
        auto tickUntil = [&](const std::function<bool()>& done) {
            return testsupport::WaitUntil([&] {
                running.OnTimer(CHalvor32Dlg::kCaptureTimer);
                return done();
            });
        };
        received = tickUntil([&] { return ftp.station.Logged("Received FTP-SLUG"); });
        // Deletion is only waited for once the story was received.
        deleted = received && tickUntil([&] { return !ftp.OnServer(); });
        running.CloseDown();
    });
    ASSERT_TRUE(received);
    ASSERT_TRUE(deleted);
    ASSERT_EQ(result, 0);
    EXPECT_GE(clock.SleptMs(), 2000u);  // the pacing was there, and skipped

    EXPECT_EQ(ftp.station.LogLines(), ftp.Log());
    ExpectStoredStory(ftp.station, {ftp.story, 1, 1, 'u', 'i', "FTP-SLUG"});
}

// The same through halvor32-headless as a program, on the real clock: stopped once the story is
// stored, so only the pacing up to the download is waited for.
TEST(HeadlessStationTest, StoryOnAnFtpServerFolderReachesTheHeadlessProgram) {
    FtpFolderStation ftp;
    ASSERT_TRUE(ftp.Ready());
    Program headless(ftp.station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    // Every FTP operation waits two seconds for the one before: a download costs several.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return ftp.station.Logged("Received FTP-SLUG"); }, std::chrono::seconds(90)))
        << headless.Out() << headless.Err();
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(std::chrono::seconds(30)), 0) << headless.Err();

    // The deletion on the server may still have been under way when the signal came.
    const std::vector<std::string> expected = ftp.Log();
    const std::vector<std::string> log = ftp.station.LogLines();
    ASSERT_GE(log.size(), expected.size());
    // All expected lines but the last must come first in order, and the last line must be the exit
    // line; lines logged between them by a deletion still under way are let through.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size()) - 1),
              std::vector<std::string>(expected.begin(), expected.end() - 1));
    EXPECT_EQ(log.back(), expected.back());
    ExpectStoredStory(ftp.station, {ftp.story, 1, 1, 'u', 'i', "FTP-SLUG"});
}

TEST(HeadlessStationTest, SigtermInTheLockCountdownExitsWithoutTouchingTheStore) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    station.WriteSettings(station.Settings(""));
    // A read-only marker stands for a station already holding the store; without NoLockWait
    // start-up then counts down 60 seconds on standard error.
    testsupport::WriteFileBytes(station.base / "$inuse.dat", "");
    platform::SetReadOnly(station.base / "$inuse.dat", true);

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {});
    ASSERT_TRUE(headless.Started());
    // The signal is sent only once the countdown has printed its first line.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return headless.Err().find("\n60 Seconds\n") != std::string::npos; }));
    headless.Signal(SIGTERM);
    // A signal in the countdown ends start-up with status 1.
    EXPECT_EQ(headless.Wait(), 1);

    EXPECT_NE(headless.Err().find("WARNING! FILE LOCK DETECTED: Halvor32 has detected the lock"), std::string::npos);
    EXPECT_EQ(station.MarkerReadOnly(), std::optional<bool>(true));  // the first copy still holds it
    // The store and the index are byte for byte as halvor32-mkwire left them.
    EXPECT_EQ(station.Data(), station.data);
    EXPECT_EQ(station.Index(), station.index);
}

// Standard error shows a setting that cannot be used as its status line does: with its key and why.
TEST(HeadlessStationTest, AnUnusableSettingOnStandardErrorNamesItsKeyAndWhy) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    // Two unusable settings of two kinds: a service line whose wire type is not a number, and a
    // key in a service's own section.
    station.WriteSettings(station.Settings("Service1=Sports,1\r\nService2=2,abc\r\n") +
                          "[Service2]\r\nCOM Refeed Enable=Yes\r\nCOM Refeed Port=3\r\n");

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Initializing Service2  2,abc"); })) << headless.Err();
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();

    // Each must be in the log and on standard error after the caption "Halvor32: ".
    for (const std::string line : {"Invalid INI setting: Service1=Sports,1 (the wire type is not a number)",
                                   "Invalid INI setting: [Service2] COM Refeed Port=3"}) {
        EXPECT_TRUE(station.Logged(line)) << line;
        EXPECT_NE(headless.Err().find("Halvor32: " + line + "\n"), std::string::npos) << headless.Err();
    }
}

// After a kill -9 the marker stays set, but it names a process that no longer runs: the next start
// says so and captures at once, without the 60-second countdown.
TEST(HeadlessStationTest, AStartAfterAKillTakesTheMarkerOfTheGoneStationAtOnce) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    station.WriteSettings(station.Settings(""));
    long killed = 0;
    {
        Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
        ASSERT_TRUE(headless.Started());
        ASSERT_TRUE(headless.WaitWhileRunning([&] { return station.Logged("Validated Index for W:\\Wire\\WIRE.DAT"); }))
            << headless.Err();
        // The marker's content is read as the number of the running station's process.
        killed = std::strtol(testsupport::ReadFileBytes(station.base / "$inuse.dat").c_str(), nullptr, 10);
        // SIGKILL gives the station no chance to clear the marker, so it stays read-only.
        headless.Signal(SIGKILL);
        headless.Wait();
    }
    ASSERT_EQ(station.MarkerReadOnly(), std::optional<bool>(true));

    Program restarted(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(restarted.Started());
    // The exact line the restart must log, with the marker's path and the killed process's number.
    const std::string taken = "The marker " + (station.base / "$inuse.dat") + " names process " +
                              std::to_string(killed) + ", which no longer runs on this computer: it is taken without the countdown";
    EXPECT_TRUE(restarted.WaitWhileRunning([&] { return station.Logged(taken); })) << restarted.Out() << restarted.Err();
    restarted.Signal(SIGTERM);
    EXPECT_EQ(restarted.Wait(), 0) << restarted.Err();
    // Countdown lines end in "Seconds", so its absence on standard error shows no countdown ran.
    EXPECT_EQ(restarted.Err().find("Seconds"), std::string::npos) << restarted.Err();
    EXPECT_NE(restarted.Out().find(taken), std::string::npos) << restarted.Out();
}

TEST(HeadlessStationTest, StoreWithoutAnyStoryIsStartedOverAndTheStationRuns) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    // No header frame anywhere: the rebuild starts the ring over with a placeholder story.
    testsupport::WriteFileBytes(station.base / "Wire/WIRE.DAT", std::string(StationFolder::kFrames * kFrame, '\0'));
    testsupport::WriteFileBytes(station.base / "Wire/WIRE.IDX", std::string(kEntry, '@'));
    station.WriteSettings(station.Settings(""));

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoLockWait"});
    ASSERT_TRUE(headless.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Index Rebuild for W:\\Wire\\WIRE.DAT complete"); }))
        << headless.Err();
    headless.Signal(SIGTERM);
    EXPECT_EQ(headless.Wait(), 0) << headless.Err();

    EXPECT_FALSE(station.Logged("Incorrect index rebuild for W:\\Wire\\WIRE.DAT"));
    EXPECT_EQ(station.MarkerReadOnly(), std::optional<bool>(false));
    const std::string data = station.Data();
    // The rebuild leaves a header named Unknown on frame 0 and a break on frame 1 carrying the
    // next number, 1.
    EXPECT_EQ(DecodeFrame(data, 0).type, 1);
    EXPECT_EQ(DecodeHeaderFrame(data, 0).slug, "Unknown");
    EXPECT_EQ(DecodeFrame(data, 1).type, 4);
    EXPECT_EQ(DecodeFrame(data, 1).number, 1);
}

// A folder feed of one file holding twenty AP-style stories, "STORY-01" to "STORY-20".
class FolderFeed {
public:
    explicit FolderFeed(StationFolder& station) : m_station(station) {
        for (const char* folder : {"C", "C/Wire", "C/Wire/In"})
            platform::MakeDirectory(station.base / folder);
    }

    // Slugs 1 to 9 get a leading zero: Slug(7) is STORY-07 and Slug(12) is STORY-12.
    static std::string Slug(int n) { return (n < 10 ? "STORY-0" : "STORY-") + std::to_string(n); }
    static std::vector<std::string> Slugs() {
        std::vector<std::string> slugs;
        for (int n = 1; n <= 20; ++n)
            slugs.push_back(Slug(n));
        return slugs;
    }
    std::string Settings(const std::string& storyCount = "") const {
        // Files renamed in whole are taken at the first scan that sees them; an idle folder is
        // scanned every tick.
        std::string text = m_station.Settings("Service1=0,C:\\Wire\\In\r\n") +
                           "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n";
        if (!storyCount.empty())
            text.replace(text.find("StoryCount=") + 11, std::to_string(m_station.slots).size(), storyCount);
        return text;
    }
    // Written whole outside the folder, then renamed in, as a feed delivers.
    void Drop(const std::string& name, const std::vector<std::string>& slugs) const {
        std::string text;
        // All stories go into one file, each with priority r and category a.
        for (const std::string& slug : slugs)
            text += ApStory('r', 'a', slug, "Body of " + slug + ".");
        testsupport::WriteFileBytes(m_station.base / "feed.tmp", text);
        // The temporary name is fixed, so drops must come one after another; an ASSERT failing
        // here only leaves Drop, and callers needing to stop use ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(platform::RenameNoReplace(m_station.base / "feed.tmp", Dropped(name)));
    }
    std::string Dropped(const std::string& name) const { return m_station.base / ("C/Wire/In/" + name); }

private:
    StationFolder& m_station;
};

// Every slug of `wanted` among the stored ones, in order; a story may be stored twice.
void ExpectAllStored(const std::vector<std::string>& stored, const std::vector<std::string>& wanted) {
    // Only presence is checked: order and repeats do not matter.
    for (const std::string& slug : wanted)
        EXPECT_NE(std::find(stored.begin(), stored.end(), slug), stored.end()) << slug;
}

// A station whose watched folder gets one file of twenty stories; each test stops it once the
// first is stored.
class TwentyStoriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp skips the test body.
        ASSERT_TRUE(station.made);
        station.WriteSettings(feed.Settings());
    }
    // The station started, the file dropped, and its first story stored.
    void FirstOfTwentyStored(Program& headless) {
        ASSERT_TRUE(headless.Started());
        feed.Drop("twenty.txt", FolderFeed::Slugs());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received STORY-01"); })) << headless.Out();
    }

    // 32 slots, more than the twenty stories; the station is declared before the feed, which holds
    // a reference to it.
    StationFolder station{128, 32};
    FolderFeed feed{station};
};

TEST_F(TwentyStoriesTest, SigtermAfterTheFirstStoryStoresTheRestBeforeExiting) {
    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_NO_FATAL_FAILURE(FirstOfTwentyStored(headless));

    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();
    // An exact list: all twenty, each stored once and in order.
    EXPECT_EQ(StoredSlugs(station), FolderFeed::Slugs());
    EXPECT_FALSE(platform::PathExists(feed.Dropped("twenty.txt")));
    const std::vector<std::string> log = station.LogLines();
    ASSERT_GE(log.size(), 2u);
    // The last story's line is the one just before the exit line.
    EXPECT_EQ(log[log.size() - 2], "Received STORY-20");
    EXPECT_EQ(log.back(), "Exiting Halvor32");
}

TEST_F(TwentyStoriesTest, KillAfterTheFirstStoryLosesNoneOfThemAfterARestart) {
    {
        Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
        ASSERT_NO_FATAL_FAILURE(FirstOfTwentyStored(headless));
        headless.Signal(SIGKILL);
        headless.Wait();
    }
    // Still there: its stories were not all stored when the station went.
    EXPECT_TRUE(platform::PathExists(feed.Dropped("twenty.txt")));

    // The restart runs in this process, ticked as fast as it goes rather than every 250 ms: the file's
    // twenty stories take a tick each.
    bool taken = false;
    // Each poll ticks the restarted station once, and the file's removal means all its stories
    // were taken.
    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& restarted) {
        taken = testsupport::WaitUntil([&] {
            restarted.OnTimer(CHalvor32Dlg::kCaptureTimer);
            return !platform::PathExists(feed.Dropped("twenty.txt"));
        });
        restarted.CloseDown();
    }, {"NoSplash", "NoLockWait"});
    ASSERT_TRUE(taken);
    ASSERT_EQ(result, 0);
    // Stories stored before the kill may be stored again, so only presence is checked.
    ExpectAllStored(StoredSlugs(station), FolderFeed::Slugs());
}

TEST(HeadlessStationTest, FilesDroppedWhileTheStoreIsClosedStayAndAreStoredOnceItOpens) {
    StationFolder station(128, 32);
    ASSERT_TRUE(station.made);
    FolderFeed feed(station);
    // StoryCount=0 leaves the wire file unopened while the folder service still runs.
    station.WriteSettings(feed.Settings("0"));
    {
        Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
        ASSERT_TRUE(headless.Started());
        feed.Drop("first.txt", {"FIRST"});
        feed.Drop("second.txt", {"SECOND"});
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return station.Logged("Files left in C:\\Wire\\In\\: the wire file is not open"); }))
            << headless.Out();
        headless.Signal(SIGTERM);
        ASSERT_EQ(headless.Wait(), 0) << headless.Err();
    }
    EXPECT_TRUE(station.Logged("Cannot initialize W:\\Wire\\WIRE.DAT"));
    EXPECT_TRUE(platform::PathExists(feed.Dropped("first.txt")));
    EXPECT_TRUE(platform::PathExists(feed.Dropped("second.txt")));
    // The files were left in place, not lost in a failed write.
    EXPECT_FALSE(station.Logged("Unable to write story"));

    std::string settings = station.SettingsFile();
    // Restores the slot count; 12 is the length of "StoryCount=0".
    settings.replace(settings.find("StoryCount=0"), 12, "StoryCount=" + std::to_string(station.slots));
    station.WriteSettings(settings);
    Program reopened(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(reopened.Started());
    ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received SECOND"); })) << reopened.Out();
    reopened.Signal(SIGTERM);
    ASSERT_EQ(reopened.Wait(), 0) << reopened.Err();
    // Both files' stories, once each and in the order dropped.
    EXPECT_EQ(StoredSlugs(station), (std::vector<std::string>{"FIRST", "SECOND"}));
    EXPECT_FALSE(platform::PathExists(feed.Dropped("first.txt")));
}

// One damaged frame inside the newest story once made every start end with the fatal error.
TEST(HeadlessStationTest, ADamagedFrameInTheNewestStoryIsRebuiltAndTheStationCaptures) {
    for (const char fill : {'\0', '\xFF'}) {
        SCOPED_TRACE(fill == 0 ? "zeroed frame" : "0xFF frame");
        StationFolder station(128, 32);
        ASSERT_TRUE(station.made);
        FolderFeed feed(station);
        // Story 0 on frames 0 and 1, story 1's header on frame 2 and text on 3, the damaged frame
        // on 4, another text frame of story 1 on 5 and a break with number 2 on 6.
        std::string data = Joined({HeaderFrame(0, 0, "ZERO"), TextFrame(0, "zero"), HeaderFrame(1, 2, "ONE"),
                                   TextFrame(1, "a"), std::string(kFrame, fill), TextFrame(1, "c"), BreakFrame(2)});
        // The rest of the 128 frames are zero bytes.
        data.resize(128 * kFrame, '\0');
        testsupport::WriteFileBytes(station.base / "Wire/WIRE.DAT", data);
        // The last two index entries hold stories 0 and 1; every other entry is empty.
        std::vector<std::string> index(32, EmptyEntry());
        index[31] = Entry(0, 0, "ZERO");
        index[30] = Entry(1, 2, "ONE");
        testsupport::WriteFileBytes(station.base / "Wire/WIRE.IDX", Joined(index));
        station.WriteSettings(feed.Settings());

        Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
        ASSERT_TRUE(headless.Started());
        feed.Drop("after.txt", {"AFTER"});
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Received AFTER"); })) << headless.Out();
        headless.Signal(SIGTERM);
        ASSERT_EQ(headless.Wait(), 0) << headless.Err();
        EXPECT_TRUE(station.Logged("Index Rebuild for W:\\Wire\\WIRE.DAT complete")) << headless.Out();
        EXPECT_FALSE(station.Logged("Incorrect index rebuild for W:\\Wire\\WIRE.DAT"));
        // The newest story up to the damage, then the new one where the damage was.
        EXPECT_EQ(StoredSlugs(station), (std::vector<std::string>{"ONE", "AFTER"}));
        // The new story's header took frame 4, where the damage was.
        EXPECT_EQ(DecodeHeaderFrame(station.Data(), 4).slug, "AFTER");
    }
}

// The view and the loop in this process. Signals raised here go to this thread, which the watch
// has blocked them in, so they wait in the watch.
class HeadlessViewTest : public ::testing::Test {
protected:
    HeadlessViewTest() : out(std::tmpfile()), err(std::tmpfile()) {}
    ~HeadlessViewTest() override {
        // Takes every signal the test raised and left waiting, until Wait(0) returns 0.
        while (signals.Wait(0) != 0) {
        }
        std::fclose(out);
        std::fclose(err);
    }

    platform::SignalWatch signals;
    std::FILE* out;
    std::FILE* err;
};

TEST_F(HeadlessViewTest, LockCountdownRunsOutOnTheClockAndPrintsEachSecond) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    app::HeadlessView view(&signals, out, err);
    ASSERT_TRUE(signals.IsValid());

    // On the manual clock the countdown runs to its end without real waiting and returns IDOK.
    EXPECT_EQ(view.RunLockCountdown(60), CHalvor32Dlg::IDOK);
    std::string expected = "60 Seconds\n";
    for (int left = 59; left >= 1; --left)
        expected += std::to_string(left) + " Seconds\n";
    const std::string printed = StreamText(err);
    // Only the tail is compared, so anything printed before the countdown lines is let through.
    ASSERT_GE(printed.size(), expected.size());
    EXPECT_EQ(printed.substr(printed.size() - expected.size()), expected);
    // The clock starts at 1000 ms and moves a second per count: 1000 + 60 × 1000 = 61000.
    EXPECT_EQ(clock.MonotonicMs(), 1000u + 60 * 1000);
    EXPECT_TRUE(StreamText(out).empty());
}

TEST_F(HeadlessViewTest, EachWatchedSignalMeansExitInTheCountdown) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    app::HeadlessView view(&signals, out, err);
    for (int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        // The raised signal waits in the watch, so the countdown sees it at once, returns IDCANCEL
        // and never moves the clock past its starting 1000 ms.
        std::raise(signalNumber);
        EXPECT_EQ(view.RunLockCountdown(60), CHalvor32Dlg::IDCANCEL) << signalNumber;
    }
    EXPECT_EQ(clock.MonotonicMs(), 1000u);
}

TEST_F(HeadlessViewTest, LockedStartWithoutNoLockWaitCapturesOnceTheCountdownRanOut) {
    testsupport::TempDir base;
    const std::string previousBase = platform::BaseFolder();
    platform::SetBaseFolder(base.Path());
    platform::MakeDirectory(base / "HALVFEED");
    // A settings file with only the wire file, given by its full path in the temporary folder.
    testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI", "[Halvor32]\r\nWireFile=" + (base / "WIRE.DAT") + "\r\n");
    testsupport::WriteFileBytes(base / "$inuse.dat", "");
    // A read-only marker and no NoLockWait word, so start-up must count down before capturing.
    platform::SetReadOnly(base / "$inuse.dat", true);
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    app::HeadlessView view(&signals, out, err);
    {
        CHalvor32Dlg dlg(view);
        const char* argv[] = {"halvor32-headless", nullptr};
        // The callback runs only once start-up is done, and the running timer shows capture began.
        EXPECT_EQ(g_theApp.InitInstance(1, argv, dlg, [](CHalvor32Dlg& running) { EXPECT_TRUE(running.IsTimerRunning()); }),
                  0);
    }
    // The countdown reached its last second.
    EXPECT_NE(StreamText(err).find("\n1 Seconds\n"), std::string::npos);
    EXPECT_TRUE(platform::StatPath(base / "$inuse.dat")->isReadOnly);
    // Start-up changed global state, which is put back by hand: the app object, the base folder,
    // the drive folders and the com ports file.
    g_theApp = CHalvor32App{};
    platform::SetBaseFolder(previousBase);
    platform::ClearDriveFolders();
    platform::SetComPortsFile("");
}

TEST_F(HeadlessViewTest, StatusLinesAreEchoedOnceEvenWhenTheRingWentRound) {
    std::array<std::string, 100> ring;
    // last starts at 99, so the first line added goes into slot 0.
    int last = 99;
    auto add = [&](int count, const std::string& prefix) {
        for (int i = 0; i < count; ++i) {
            // Wraps at 100, as the ring does.
            last = (last + 1) % 100;
            ring[static_cast<std::size_t>(last)] = prefix + std::to_string(i);
        }
    };
    app::HeadlessView view(&signals, out, err);
    view.AttachStatusRing(ring, &last);

    std::string expected;
    add(15, "a");  // more than the ten the status box shows
    for (int i = 0; i < 15; ++i)
        expected += "a" + std::to_string(i) + "\n";
    // Each SetStatusText prints the ring's lines added since the last one it printed, whatever
    // text it is given.
    view.SetStatusText("");
    view.SetStatusText("");  // a flush without a new line prints nothing
    add(2, "b");
    expected += "b0\nb1\n";
    view.SetStatusText("");
    // 130 lines overwrite the ring more than once, leaving only c30 to c129 to print.
    add(130, "c");  // more than the ring holds: its newest 100
    for (int i = 30; i < 130; ++i)
        expected += "c" + std::to_string(i) + "\n";
    view.SetStatusText("");
    EXPECT_EQ(StreamText(out), expected);
}

TEST_F(HeadlessViewTest, AStatusTextsOwnLineEndIsNoLineOfItsOwn) {
    std::array<std::string, 100> ring;
    // -1 means an empty ring; the first ++last gives slot 0.
    int last = -1;
    app::HeadlessView view(&signals, out, err);
    view.AttachStatusRing(ring, &last);
    for (const char* text : {"Service4 failed to read RSS file.\n", "ended in CR LF\r\n", "two ends\n\n", "plain"})
        ring[static_cast<std::size_t>(++last)] = text;
    view.SetStatusText("");
    // Only one line end is dropped from each text, LF or CR LF, and a newline is added, so "two
    // ends" keeps an empty line.
    EXPECT_EQ(StreamText(out), "Service4 failed to read RSS file.\nended in CR LF\ntwo ends\n\nplain\n");
}

TEST_F(HeadlessViewTest, MessageBoxesGoToStandardErrorWithTheirCaption) {
    app::HeadlessView view(&signals, out, err);
    view.ShowMessageBox("Invalid INI setting: 5", "Halvor32");
    // The caption comes first, then ": ", the text and a newline.
    EXPECT_EQ(StreamText(err), "Halvor32: Invalid INI setting: 5\n");
}

TEST_F(HeadlessViewTest, TickLoopTicksUntilASignalClosesIt) {
    int ticks = 0;
    int closedBy = 0;
    const bool ran = platform::RunTickLoop(
        signals, 5,
        [&] {
            // The third tick raises SIGINT; the loop hands it to the close callback, the done
            // check then ends the loop, and no fourth tick comes.
            if (++ticks == 3)
                std::raise(SIGINT);
        },
        [&](int signalNumber) { closedBy = signalNumber; }, [&] { return closedBy != 0; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(closedBy, SIGINT);
}

} // namespace
