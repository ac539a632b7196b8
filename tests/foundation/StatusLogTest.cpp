/*
 * Checks CStatusLog. AddStatusLine stamps each text and stores it in a ring of 100 lines.
 * FlushStatusLog then shows the newest ten in the status view, appends pending lines to a daily
 * log named by the date of the flush, and overwrites the heartbeat file. The fixture fixes the
 * clock at 2:05:09 PM on 4 July 2013 through ScopedClock and attaches a RecordingView, so stamps
 * and shown text compare exactly. The readers for the log and heartbeat settings are checked
 * against real settings files.
 */
#include "foundation/StatusLog.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"
#include "support/RecordingView.h"
#include "support/TempDir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The stamp of the fixture's clock: 2:05:09 in the afternoon of 4 July 2013.
const std::string kStamp = "02:05:09 PM  07/04/2013  ";

class StatusLogTest : public ::testing::Test {
protected:
    // clock is declared before scoped, so it already exists when ScopedClock installs it. log is
    // declared after view, so it is destroyed first.
    StatusLogTest() : clock(platform::MakeLocalTime(2013, 7, 4, 14, 5, 9)), scoped(clock) {
        log.SetStatusView(&view);
    }
    // Logging on, into <temp>/HALVFEED/LOG/ when makeFolder.
    void LogTo(bool makeFolder) {
        log.m_bLogToFile = 1;
        // The folder is given as backslash text, as read from settings. MakeLogFolder creates the
        // native folders that this text names.
        log.m_strLogFolder = base.Path() + "HALVFEED\\LOG\\";
        if (makeFolder)
            MakeLogFolder();
    }
    void MakeLogFolder() {
        ASSERT_TRUE(platform::MakeDirectory(base / "HALVFEED"));
        ASSERT_TRUE(platform::MakeDirectory(base / "HALVFEED/LOG"));
    }
    std::string LogFile(const std::string& name) { return ReadFileBytes(base / ("HALVFEED/LOG/" + name)); }

    TempDir base;
    platform::ManualClock clock;
    platform::ScopedClock scoped;
    testsupport::RecordingView view;
    CStatusLog log;
};

// Midnight must read 12 AM and noon 12 PM. Two spaces separate the fields, and the stamp ends in
// two spaces.
TEST_F(StatusLogTest, TimeStampIsTwelveHourInTheCLocale) {
    const std::pair<std::time_t, std::string> cases[] = {
        {platform::MakeLocalTime(2013, 7, 4, 14, 5, 9), kStamp},
        {platform::MakeLocalTime(2014, 1, 1, 0, 0, 0), "12:00:00 AM  01/01/2014  "},
        {platform::MakeLocalTime(2013, 12, 31, 12, 30, 59), "12:30:59 PM  12/31/2013  "},
    };
    for (const auto& [when, stamp] : cases) {
        clock.Set(when);
        EXPECT_EQ(StatusTimeStamp(), stamp);
    }
}

TEST_F(StatusLogTest, RingKeepsHundredAndShowsNewestTen) {
    log.AddStatusLine("Starting Halvor32");
    EXPECT_EQ(log.m_nLastStatusLine, 0);
    EXPECT_EQ(log.m_StatusLines[0], kStamp + "Starting Halvor32");
    log.FlushStatusLog();
    EXPECT_EQ(view.statusText, kStamp + "Starting Halvor32\r\n");

    std::string expected;
    for (int i = 1; i <= 150; ++i) {
        log.AddStatusLine("line " + std::to_string(i));
        if (i > 140)
            expected += kStamp + "line " + std::to_string(i) + "\r\n";
    }
    log.FlushStatusLog();
    // The view gets only the newest ten lines, 141 to 150, each ended by CR LF.
    EXPECT_EQ(view.statusText, expected);
    EXPECT_EQ(log.ShownStatusText(), expected);
    EXPECT_EQ(log.m_nShownStatusLines, 10);
    EXPECT_EQ(log.m_nLastStatusLine, 50);
    EXPECT_EQ(log.m_StatusLines[51], kStamp + "line 51");  // oldest kept

    view.statusText.clear();
    log.FlushStatusLog();  // nothing new: the box is left alone
    EXPECT_EQ(view.statusText, "");
}

TEST_F(StatusLogTest, DailyLogIsNamedByTheDateOfEachFlush) {
    LogTo(true);
    clock.Set(platform::MakeLocalTime(2013, 7, 4, 23, 59, 58));
    log.AddStatusLine("Received FIRE");
    // A queued line is stamped like a status line and is written with the next flush.
    log.QueueLogFileLine("http://refeed/?a=1");
    log.FlushStatusLog();
    log.AddStatusLine("Received LATE");
    clock.Advance(3000);  // 00:00:01 the next day
    log.FlushStatusLog();

    EXPECT_EQ(LogFile("07-04-2013.log"),
              "11:59:58 PM  07/04/2013  Received FIRE\r\n11:59:58 PM  07/04/2013  http://refeed/?a=1\r\n");
    // Received LATE keeps its 11:59:58 PM stamp, but the flush after midnight puts it in the next
    // day's file.
    EXPECT_EQ(LogFile("07-05-2013.log"), "11:59:58 PM  07/04/2013  Received LATE\r\n");
    struct stat st {};
    ASSERT_EQ(stat((base / "HALVFEED/LOG/07-05-2013.log").c_str(), &st), 0);
    // A log file that the flush creates is owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StatusLogTest, LogLinesWaitForAFlushAfterANewStatusLine) {
    LogTo(true);
    log.AddStatusLine("shown and logged");
    // Passing false keeps the line out of the log file.
    log.AddStatusLine("shown only", false);
    log.FlushStatusLog();
    log.QueueLogFileLine("queued alone");
    // A queued line alone writes nothing. It waits for the next flush that follows a new status
    // line.
    log.FlushStatusLog();
    EXPECT_EQ(LogFile("07-04-2013.log"), kStamp + "shown and logged\r\n");
    log.AddStatusLine("next");
    log.FlushStatusLog();
    EXPECT_EQ(LogFile("07-04-2013.log"),
              kStamp + "shown and logged\r\n" + kStamp + "queued alone\r\n" + kStamp + "next\r\n");
}

// A status text that ends in its own line end ("Service4 failed to read RSS file.\n") keeps it in
// the ring, but the daily log has no blank line after it.
TEST_F(StatusLogTest, ATextsOwnLineEndIsNoBlankLineInTheDailyLog) {
    LogTo(true);
    log.AddStatusLine("Service4 failed to read RSS file.\n");
    log.AddStatusLine("Unable to write story to file: C:\\Stories\\x.txt\r\n");
    log.AddStatusLine("next");
    log.FlushStatusLog();
    // The ring keeps the text's own LF. In the log, a line end of LF or of CR LF becomes a single
    // CR LF.
    EXPECT_EQ(log.m_StatusLines[0], kStamp + "Service4 failed to read RSS file.\n");
    EXPECT_EQ(LogFile("07-04-2013.log"), kStamp + "Service4 failed to read RSS file.\r\n" + kStamp +
                                             "Unable to write story to file: C:\\Stories\\x.txt\r\n" + kStamp + "next\r\n");
}

TEST_F(StatusLogTest, MissingLogFolderKeepsTheNewestHundredPending) {
    LogTo(false);
    // These 150 lines meet no folder, so the flush fails and only the newest 100 stay pending.
    for (int i = 0; i < 150; ++i)
        log.AddStatusLine("line " + std::to_string(i));
    log.FlushStatusLog();
    MakeLogFolder();
    log.FlushStatusLog();  // nothing new since the last flush: still nothing written
    EXPECT_FALSE(platform::PathExists(base / "HALVFEED/LOG/07-04-2013.log"));

    log.AddStatusLine("line 150");
    log.FlushStatusLog();
    std::string expected;
    for (int i = 51; i <= 150; ++i)
        expected += kStamp + "line " + std::to_string(i) + "\r\n";
    EXPECT_EQ(LogFile("07-04-2013.log"), expected);
    // After a full write, the written count has caught up with the queued count.
    EXPECT_EQ(log.m_nLogLinesWritten, log.m_nLogLinesQueued);
}

TEST_F(StatusLogTest, RefusedLogWriteKeepsTheLinePending) {
    LogTo(true);
    log.AddStatusLine("first");
    {
        platform::ScopedFileFault full([](platform::FileOp op, const std::string& path) {
            // Only writes to .log files fail, with ENOSPC, and only until this scope ends.
            return op == platform::FileOp::Write && path.ends_with(".log") ? ENOSPC : 0;
        });
        log.FlushStatusLog();
    }
    // No line counts as written, so "first" stays pending for the next flush.
    EXPECT_EQ(log.m_nLogLinesWritten, 0);
    log.AddStatusLine("second");
    log.FlushStatusLog();
    EXPECT_EQ(LogFile("07-04-2013.log"), kStamp + "first\r\n" + kStamp + "second\r\n");
}

TEST_F(StatusLogTest, HeartBeatOverwritesTheStartAndKeepsTheTail) {
    log.m_bHeartBeat = 1;
    platform::SetDriveFolder('Q', base.Path());
    log.m_strHeartBeatFile = "Q:\\HalvorHeartBeat.txt";
    const std::string oldBytes(200, '#');
    WriteFileBytes(base / "HalvorHeartBeat.txt", oldBytes);

    log.AddStatusLine("alive");
    log.FlushStatusLog();
    const std::string line = kStamp + "alive\r\n";
    // The 32-byte line (25-byte stamp, text, CR LF) overwrites the start of the file. The other
    // 168 of the 200 old bytes stay, because the file is not truncated.
    EXPECT_EQ(ReadFileBytes(base / "HalvorHeartBeat.txt"), line + oldBytes.substr(line.size()));
    EXPECT_FALSE(log.HeartBeatWriteFailed());
    platform::SetDriveFolder('Q', "");
}

TEST_F(StatusLogTest, HeartBeatGetsTheLastMaxBytesOfTheShownText) {
    log.m_bHeartBeat = 1;
    log.m_strHeartBeatFile = base / "hb.txt";
    for (int i = 0; i < 10; ++i)
        log.AddStatusLine(std::string(573, static_cast<char>('a' + i)));  // 600 bytes a line with stamp and CR LF
    log.FlushStatusLog();
    const std::string shown = log.ShownStatusText();
    ASSERT_EQ(shown.size(), 6000u);
    // Ten 600-byte lines make 6000 bytes of shown text. The file gets only the last 5000 of them,
    // so it starts at offset 1000.
    EXPECT_EQ(ReadFileBytes(base / "hb.txt"), shown.substr(1000));
    struct stat st {};
    ASSERT_EQ(stat((base / "hb.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    log.m_strHeartBeatFile = base / "zero.txt";
    log.m_nHeartBeatMaxBytes = 0;
    log.AddStatusLine("x");
    log.FlushStatusLog();
    // A limit of 0 writes an empty file and still counts as a success.
    EXPECT_EQ(ReadFileBytes(base / "zero.txt"), "");
    EXPECT_FALSE(log.HeartBeatWriteFailed());
}

TEST_F(StatusLogTest, HeartBeatFailuresAreRememberedNotLogged) {
    log.m_bHeartBeat = 1;
    log.m_strHeartBeatFile = base / "hb.txt";
    WriteFileBytes(base / "target.txt", "keep");
    // hb.txt is a symlink, and the write must fail without touching the file it points to.
    ASSERT_EQ(symlink((base / "target.txt").c_str(), (base / "hb.txt").c_str()), 0);
    log.AddStatusLine("one");
    log.FlushStatusLog();
    EXPECT_TRUE(log.HeartBeatWriteFailed());
    EXPECT_EQ(ReadFileBytes(base / "target.txt"), "keep");

    log.m_strHeartBeatFile = base / "real.txt";
    {
        platform::ScopedFileFault full([](platform::FileOp op, const std::string&) {
            return op == platform::FileOp::Write ? ENOSPC : 0;
        });
        log.AddStatusLine("two");
        log.FlushStatusLog();
    }
    EXPECT_TRUE(log.HeartBeatWriteFailed());
    EXPECT_EQ(log.m_nShownStatusLines, 2);  // no status line about it

    log.AddStatusLine("three");
    log.FlushStatusLog();
    // A later successful write clears the remembered failure.
    EXPECT_FALSE(log.HeartBeatWriteFailed());
}

TEST_F(StatusLogTest, LogSettingTurnsOnOnlyForItsWordsAndIsNotWrittenBack) {
    const std::string ini = base / "HALVFEED/HALVFEED.INI";
    ASSERT_TRUE(platform::MakeDirectory(base / "HALVFEED"));
    // ON, yes and True turn logging on, in any case. 1 and Off leave it off, and the file is never
    // rewritten.
    const std::pair<std::string, int> cases[] = {{"ON", 1}, {"yes", 1}, {"True", 1}, {"1", 0}, {"Off", 0}};
    for (const auto& [value, on] : cases) {
        const std::string bytes = "[Halvor32]\r\nLog=" + value + "\r\n";
        WriteFileBytes(ini, bytes);
        CStatusLog fresh;
        fresh.ReadLogSetting(ini, base.Path());
        EXPECT_EQ(fresh.m_bLogToFile, on) << value;
        // In every case the folder is the base folder plus HALVFEED\LOG\, whatever the setting
        // says.
        EXPECT_EQ(fresh.m_strLogFolder, base.Path() + "HALVFEED\\LOG\\");
        EXPECT_EQ(ReadFileBytes(ini), bytes);
    }
    // Reading the setting also created the LOG folder.
    EXPECT_TRUE(platform::IsDirectory(base / "HALVFEED/LOG"));

    WriteFileBytes(ini, "");
    CStatusLog missing;
    missing.ReadLogSetting(ini, base.Path());
    EXPECT_EQ(missing.m_bLogToFile, 0);
    EXPECT_EQ(ReadFileBytes(ini), "");
}

TEST_F(StatusLogTest, HeartBeatSettingsAreNormalisedAndWrittenBack) {
    const std::string ini = base / "HALVFEED.INI";
    struct Case {
        std::string enable;
        unsigned char on;
        std::string written;
    };
    // Here only on and yes, in any case, enable the heartbeat; true and 1 do not. Enable is
    // written back as Yes or No, and the 0042 size is read as 42 and rewritten as 42.
    const Case cases[] = {{"on", 1, "Yes"}, {"YES", 1, "Yes"}, {"true", 0, "No"}, {"1", 0, "No"}};
    for (const auto& c : cases) {
        WriteFileBytes(ini, "[HeartBeat]\r\nEnable=" + c.enable + "\r\nMaxFileSizeInBytes=0042\r\n");
        CStatusLog fresh;
        fresh.ReadHeartBeatSettings(ini);
        EXPECT_EQ(fresh.m_bHeartBeat, c.on) << c.enable;
        EXPECT_EQ(fresh.m_nHeartBeatMaxBytes, 42);
        EXPECT_EQ(platform::GetPrivateProfileString("HeartBeat", "Enable", "", 80, ini), c.written);
        EXPECT_EQ(platform::GetPrivateProfileString("HeartBeat", "MaxFileSizeInBytes", "", 80, ini), "42");
    }

    WriteFileBytes(ini, "");
    CStatusLog defaults;
    defaults.ReadHeartBeatSettings(ini);
    EXPECT_EQ(defaults.m_bHeartBeat, 0);
    EXPECT_EQ(defaults.m_strHeartBeatFile, "C:\\Temp\\HalvorHeartBeat.txt");
    EXPECT_EQ(defaults.m_nHeartBeatMaxBytes, 5000);
    // An empty file gets all three keys with their defaults, written in this order.
    EXPECT_EQ(ReadFileBytes(ini),
              "[HeartBeat]\r\nEnable=No\r\nFilename=C:\\Temp\\HalvorHeartBeat.txt\r\nMaxFileSizeInBytes=5000\r\n");
}

} // namespace
