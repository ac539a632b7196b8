// The folder services through the whole station: story files dropped into TXT2BRW and Alarm, files
// sent out of TXT2COM to a pseudo-terminal, and what start-up says about a bad "txt2COMPort".
#include "HeadlessStation.h"
#include "StoredStories.h"

#include "app/Halvor32Dlg.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingModemLines.h"
#include "support/StatusLines.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace {

using e2e::kBin;
using e2e::Program;
using e2e::Row;
using e2e::StationFolder;
using e2e::StoredStories;

// Printable bytes with line ends, as a text file sent on a serial line holds them.
std::string TextBytes(std::size_t n, char seed) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += i % 40 == 38 ? '\r' : i % 40 == 39 ? '\n' : static_cast<char>(seed + i % 26);
    return bytes;
}

// The folder services' settings: a pass every second, the alarm on COM1, the sender on COM2.
std::string FolderServiceSettings(const StationFolder& station, const std::string& alarmLine,
                                  const std::string& textLine) {
    return station.Settings("FileServiceDelay=1\r\nAlarmPort=1\r\ntxt2COMEnabled=Yes\r\n"
                            "txt2COMPort=TXT2COM,2,9600,N,8,1\r\n",
                            "COM1=" + alarmLine + "\r\nCOM2=" + textLine + "\r\n");
}

// A file dropped into a folder service's folder, and the story the wire file must hold for it.
struct FolderFile {
    std::string path;  // under the base folder
    std::string content;
    Row story;
};

TEST(FolderServicesStationTest, StoryFilesAlarmFilesAndSentFilesThroughTheHeadlessStation) {
    StationFolder station(1024, 64);
    ASSERT_TRUE(station.made);
    testsupport::PseudoTerminal alarmLine;
    testsupport::PseudoTerminal textLine;
    station.WriteSettings(FolderServiceSettings(station, alarmLine.SlavePath(), textLine.SlavePath()));

    std::string big(2 * 1024 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 64)
        big[i] = static_cast<char>('a' + (i / 64) % 26);
    // In the order the passes store them: each takes one file of TXT2BRW, then one of Alarm.
    const std::vector<FolderFile> files = {
        {"TXT2BRW/1.txt", "Budget talks e b\r\nThe council met.\r\n",
         {"The council met.\r\n", true, 'b', 'e', "Budget_talks", 0}},
        {"Alarm/1.txt", "NoBlankAtAll\r\nTake cover now.\r\n", {"Take cover now.\r\n", true, 'z', 'z', "Unknown", 0}},
        // The story takes 1 MiB of it; the wire file keeps 254 text frames of 253 bytes, the last
        // ending in a zero.
        {"TXT2BRW/2.txt", "Big file a b\r\n" + big, {big.substr(0, 254 * 253 - 1), true, 'b', 'a', "Big_file", 0}},
        {"Alarm/2.txt", "  A very long alarm slug that runs on x y  \r\n", {"", true, 'y', 'x', "A_very_long_alarm_slug_t", 0}},
        {"TXT2BRW/3.txt", "Weather a\nSun all day.\n", {"Sun all day.\n", true, 'a', 'r', "Weath", 0}},
    };
    // The sender's files: one piece a tick, a new file at most once a pass.
    const std::vector<std::pair<std::string, std::string>> sent = {
        {"1.txt", TextBytes(300, 'A')}, {"2.txt", TextBytes(512, 'a')}, {"3.txt", ""}};
    for (const char* folder : {"TXT2BRW", "Alarm", "TXT2COM"})
        platform::MakeDirectory(station.base / folder);
    for (const FolderFile& file : files)
        testsupport::WriteFileBytes(station.base / file.path, file.content);
    for (const auto& [name, bytes] : sent)
        testsupport::WriteFileBytes(station.base / ("TXT2COM/" + name), bytes);

    Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
    ASSERT_TRUE(headless.Started());
    const std::string allSent = sent[0].second + sent[1].second;
    EXPECT_EQ(textLine.ReadFarEnd(allSent.size(), 20000), allSent);
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        return ReceivedCount(station) == files.size() && platform::ListDirectory(station.base / "TXT2BRW").empty() &&
               platform::ListDirectory(station.base / "Alarm").empty() &&
               platform::ListDirectory(station.base / "TXT2COM").empty();
    })) << headless.Out();
    EXPECT_EQ(textLine.ReadFarEnd(1, 100), "") << "the empty file sends nothing";
    headless.Signal(SIGTERM);
    ASSERT_EQ(headless.Wait(), 0) << headless.Err();
    EXPECT_EQ(headless.Err(), "");

    // Start-up opened both lines without a word; every file became one story.
    std::vector<std::string> log{"Starting Halvor32", "Validated Index for W:\\Wire\\WIRE.DAT"};
    std::vector<Row> rows;
    for (const FolderFile& file : files) {
        log.push_back("Received " + file.story.slug);
        rows.push_back(file.story);
    }
    log.push_back("Exiting Halvor32");
    EXPECT_EQ(station.LogLines(), log);
    const auto stored = StoredStories(station.Data());
    EXPECT_EQ(stored.size(), files.size());
    ExpectStoredRows(stored, 86, rows);
}

// The timer loop in this process, one tick at a time, with the alarm line's DTR changes recorded.
TEST(FolderServicesStationTest, SenderSendsAPieceATickAndTheAlarmLineDropsForFourTicks) {
    StationFolder station;
    ASSERT_TRUE(station.made);
    testsupport::PseudoTerminal alarmLine;
    testsupport::PseudoTerminal textLine;
    station.WriteSettings(FolderServiceSettings(station, alarmLine.SlavePath(), textLine.SlavePath()));
    for (const char* folder : {"Alarm", "TXT2COM"})
        platform::MakeDirectory(station.base / folder);
    testsupport::WriteFileBytes(station.base / "Alarm/a.txt", "Tornado warning a f\r\nTake cover.\r\n");
    const std::vector<std::string> contents = {TextBytes(300, 'A'), TextBytes(512, 'a'), ""};
    for (std::size_t i = 0; i < contents.size(); ++i)
        testsupport::WriteFileBytes(station.base / ("TXT2COM/" + std::to_string(i + 1) + ".txt"), contents[i]);

    std::vector<std::string> dtr;
    platform::ScopedModemLines modemLines{[&](int, const std::string& device) -> std::unique_ptr<platform::IModemLines> {
        if (device != alarmLine.SlavePath())
            return nullptr;
        return std::make_unique<testsupport::RecordingModemLines>(dtr);
    }};

    // After each tick: the bytes the sender wrote, the alarm line's DTR and the files left. A pass
    // runs every fourth tick (FileServiceDelay 1); the alarm story comes on the first.
    struct Tick {
        std::size_t bytes;
        bool dtrRaised;
        std::vector<std::string> left;
    };
    const std::vector<Tick> ticks = {
        {256, false, {"1.txt", "2.txt", "3.txt"}},
        {44, false, {"2.txt", "3.txt"}},
        {0, false, {"2.txt", "3.txt"}},
        {0, true, {"2.txt", "3.txt"}},
        {256, true, {"2.txt", "3.txt"}},
        {256, true, {"2.txt", "3.txt"}},
        {0, true, {"3.txt"}},  // the third call reads nothing and ends the file
        {0, true, {"3.txt"}},
        {0, true, {}},  // the empty file: opened, closed and deleted
    };

    std::string received;
    const int result = e2e::RunInProcess(station, [&](CHalvor32Dlg& running) {
        EXPECT_TRUE(running.AlarmEnabled());
        ASSERT_EQ(dtr, std::vector<std::string>{"DTR on"});
        for (std::size_t n = 0; n < ticks.size(); ++n) {
            SCOPED_TRACE("tick " + std::to_string(n));
            // The folders' listings, made off the tick, are in before the tick that takes them.
            ASSERT_TRUE(running.Alarm().WaitListing(5000) && running.Txt2Com().WaitListing(5000));
            running.OnTimer(CHalvor32Dlg::kCaptureTimer);
            // A quiet tick is given a moment to show it stays quiet.
            const bool quiet = ticks[n].bytes == 0;
            const std::string piece = textLine.ReadFarEnd(quiet ? 1 : ticks[n].bytes, quiet ? 100 : 5000);
            EXPECT_EQ(piece.size(), ticks[n].bytes);
            received += piece;
            EXPECT_EQ(dtr.back(), ticks[n].dtrRaised ? "DTR on" : "DTR off");
            EXPECT_EQ(platform::ListDirectory(station.base / "TXT2COM"), ticks[n].left);
        }
        EXPECT_TRUE(testsupport::HasStatusLine(running, "Received Tornado_warning"));
        running.CloseDown();
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(received, contents[0] + contents[1]);
    EXPECT_EQ(dtr, (std::vector<std::string>{"DTR on", "DTR off", "DTR on"}));
}

TEST(FolderServicesStationTest, BadTxt2ComPortIsReportedAtStartUpAndWrittenBack) {
    struct Case {
        std::string port;  // empty: no "txt2COMPort" line
        std::string messageBox;
    };
    const Case cases[] = {
        {"TXT2COM,2,9600,N,8", "Invalid INI setting: TXT2COM,2,9600,N,8"},
        {"", "Invalid INI setting: OFF"},
        {"TXT2COM,3,9600,N,8,1", ""},  // COM3 names a device that is not there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        StationFolder station;
        ASSERT_TRUE(station.made);
        testsupport::PseudoTerminal alarmLine;
        station.WriteSettings(station.Settings("AlarmPort=1\r\ntxt2COMEnabled=Yes\r\n" +
                                                   (c.port.empty() ? "" : "txt2COMPort=" + c.port + "\r\n"),
                                               "COM1=" + alarmLine.SlavePath() + "\r\nCOM3=" + station.base / "no-such-tty\r\n"));

        Program headless(station.base.Path(), kBin + "/halvor32-headless", {"NoSplash"});
        ASSERT_TRUE(headless.Started());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return station.Logged("Unable to Initialize port for TXT2COM"); }))
            << headless.Err();
        headless.Signal(SIGTERM);
        ASSERT_EQ(headless.Wait(), 0) << headless.Err();

        EXPECT_EQ(headless.Err(), c.messageBox.empty() ? "" : "Halvor32: " + c.messageBox + "\n");
        EXPECT_EQ(station.LogLines(), (std::vector<std::string>{"Starting Halvor32", "Validated Index for W:\\Wire\\WIRE.DAT",
                                                                "Unable to Initialize port for TXT2COM", "Exiting Halvor32"}));
        const std::string settings = station.SettingsFile();
        EXPECT_NE(settings.find("\r\ntxt2COMPort=" + (c.port.empty() ? "OFF" : c.port) + "\r\n"), std::string::npos);
    }
}

} // namespace
