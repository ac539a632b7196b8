/*
 * Tests the services that take their input from a folder: the wire service that turns each text
 * file into one story and deletes it, the alarm service that does the same and drops DTR on a
 * serial port, and the serial text sender that sends each file over a port in 256-byte pieces, one
 * piece per tick. The helpers copy the timer's order of calls: ask for a listing, wait for it,
 * then read or choose. The serial fixture maps COM1 to a pseudo-terminal and records each DTR
 * change, so the tests can check what reached the line.
 */
#include "capture/AlarmService.h"
#include "capture/FileWireService.h"
#include "capture/Txt2ComService.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "platform/SerialDevice.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingModemLines.h"
#include "support/ServiceContext.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

namespace {

using testsupport::WriteFileBytes;

// The slug is taken up to its first NUL, but the story text below is cut by m_nStoryLength
// instead, so that every byte of the text is compared.
std::string Slug(CWireService& service) { return service.GetStoryHeader()->szSlug; }
std::string Text(CWireService& service) { return std::string(service.m_szStory.get(), service.m_nStoryLength); }

// A run of a folder service as the timer makes it: its folder listed off the tick first.
bool ListedStory(CFileWireService& service, const std::uint8_t** raw, int* rawLen) {
    // The listing must be asked for and finished before ReadStory. If the wait times out, the
    // failure is recorded and the read still runs.
    service.AskListing();
    EXPECT_TRUE(service.WaitListing(60000));
    return service.ReadStory(raw, rawLen);
}

// The serial text sender's choosing call, its folder listed first.
bool Choosing(Ctxt2COMService& sender) {
    sender.AskListing();
    EXPECT_TRUE(sender.WaitListing(60000));
    // With false, the call may choose a new file. Calls with true only go on with the file already
    // being sent.
    return sender.SendNextChunk(false);
}

TEST(FileWireServiceTest, FirstLineGivesSlugCategoryAndPriority) {
    struct Case {
        std::string file;
        std::string slug;
        char category;
        char priority;
        std::string text;
    };
    // The header comes from the last blank of the first line, after trimming. The character after
    // the blank is the priority, the one before it is the category, and the text before the blank
    // that comes before the category is the slug. In the slug, blanks become underscores and it is
    // cut to 24 characters. For "Weather a" the last blank is at 7, so priority 'a' and category
    // 'r', and the slug is "Weath". With no blank, or an empty slug as in "A b", the defaults
    // "Unknown", 'z' and 'z' stay where the shown line does not replace them.
    const Case cases[] = {
        {"Budget talks e b\r\nThe council met.\r\n", "Budget_talks", 'e', 'b', "The council met.\r\n"},
        {"Weather a\nSun all day.\n", "Weath", 'r', 'a', "Sun all day.\n"},
        {"  Padded slug c d  \nBody", "Padded_slug", 'c', 'd', "Body"},
        {"NoBlankAtAll\nBody", "Unknown", 'z', 'z', "Body"},
        {"A b\nShort", "Unknown", 'A', 'b', "Short"},
        {"A very long slug that runs on and on x y\n", "A_very_long_slug_that_ru", 'x', 'y', ""},
        {"", "Unknown", 'z', 'z', ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        testsupport::ServiceContext context;
        CFileWireService service(context);
        service.SetDirectory(dir / "TXT2BRW");
        EXPECT_EQ(service.GetWireType(), 86);
        WriteFileBytes(dir / "TXT2BRW/story.txt", c.file);
        const std::uint8_t* raw = nullptr;
        int rawLen = -1;
        ASSERT_TRUE(ListedStory(service, &raw, &rawLen));
        EXPECT_EQ(Slug(service), c.slug);
        EXPECT_EQ(service.GetStoryHeader()->cCategory, c.category);
        EXPECT_EQ(service.GetStoryHeader()->cPriority, c.priority);
        EXPECT_EQ(Text(service), c.text);
        // The raw pointer and length handed back by ReadStory describe the same text as the story
        // buffer.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), rawLen), c.text);
        EXPECT_EQ(service.ParseStory(), 1);
        EXPECT_FALSE(platform::PathExists(dir / "TXT2BRW/story.txt"));
        // The read deleted the file, so the next listing finds nothing.
        EXPECT_FALSE(ListedStory(service, &raw, &rawLen)) << "one file, one story";
    }
}

TEST(FileWireServiceTest, OneFileACallInNameOrderWithoutCarryingTheSlugOverSkippingFolders) {
    testsupport::TempDir dir;
    testsupport::ServiceContext context;
    CFileWireService service(context);
    // The trailing backslash still names the folder "in". The subfolder is listed but never read,
    // and it is left in place.
    service.SetDirectory(dir / "in\\");
    ASSERT_TRUE(platform::MakeDirectory(dir / "in/a-folder"));
    WriteFileBytes(dir / "in/b.txt", "Fire downtown a f\nFirst\n");
    WriteFileBytes(dir / "in/c.txt", "no header\nSecond\n");
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    ASSERT_TRUE(ListedStory(service, &raw, &rawLen));
    EXPECT_EQ(Slug(service), "Fire_downtown");
    // The header is cleared between stories, so the second file's slug falls back to "Unknown"
    // instead of keeping "Fire_downtown".
    service.ResetStory();
    // "no header" has its last blank at 2: the letters change, the slug stays the default.
    ASSERT_TRUE(ListedStory(service, &raw, &rawLen));
    EXPECT_EQ(Slug(service), "Unknown");
    EXPECT_EQ(service.GetStoryHeader()->cCategory, 'o');
    EXPECT_EQ(Text(service), "Second\n");
    EXPECT_FALSE(ListedStory(service, &raw, &rawLen));
    EXPECT_TRUE(platform::IsDirectory(dir / "in/a-folder"));
}

TEST(FileWireServiceTest, NoFolderSetReadsNothing) {
    testsupport::ServiceContext context;
    CFileWireService service(context);
    Ctxt2COMService sender(context);
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    // Without a folder, neither the reader nor the sender's choosing call finds anything.
    EXPECT_FALSE(ListedStory(service, &raw, &rawLen));
    EXPECT_FALSE(sender.SendNextChunk(false));
}

TEST(FileWireServiceTest, TwoMegabyteFileGivesAFullBuffer) {
    testsupport::TempDir dir;
    testsupport::ServiceContext context;
    CFileWireService service(context);
    service.SetDirectory(dir / "big");
    std::string body(2 * 1024 * 1024, 'x');
    // A letter every 64 bytes makes a shifted or misplaced cut show up in the comparison.
    for (std::size_t i = 0; i < body.size(); i += 64)
        body[i] = static_cast<char>('a' + (i / 64) % 26);
    WriteFileBytes(dir / "big/big.txt", "Big file a b\n" + body);
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    ASSERT_TRUE(ListedStory(service, &raw, &rawLen));
    // The buffer keeps kMaxStoryLength bytes and a NUL right after them. The rest of the 2 MiB is
    // dropped, and the file is still deleted.
    EXPECT_EQ(service.m_nStoryLength, CWireService::kMaxStoryLength);
    EXPECT_EQ(Text(service), body.substr(0, CWireService::kMaxStoryLength));
    EXPECT_EQ(service.m_szStory[CWireService::kMaxStoryLength], '\0');
    EXPECT_FALSE(platform::PathExists(dir / "big/big.txt"));
}

TEST(FileWireServiceTest, StuckFileIsReportedOnceAndSkipped) {
    testsupport::TempDir dir;
    testsupport::ServiceContext context;
    CFileWireService service(context);
    service.SetDirectory(dir / "in");
    WriteFileBytes(dir / "in/a.txt", "Stuck one a b\nStuck\n");
    WriteFileBytes(dir / "in/b.txt", "Free one c d\nFree\n");
    const std::string stuck = dir / "in/a.txt";
    // Only the removal of a.txt fails, with EACCES. Listing and reading it still work.
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Remove && path == stuck ? EACCES : 0;
    });
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    ASSERT_TRUE(ListedStory(service, &raw, &rawLen));
    // In the same call the service reads a.txt, fails to delete it, and goes on to b.txt. The
    // stuck file's story is never handed out.
    EXPECT_EQ(Slug(service), "Free_one") << "the next readable file replaces the stuck one";
    EXPECT_EQ(Text(service), "Free\n");
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(ListedStory(service, &raw, &rawLen));
    // Three later passes skip a.txt without reading it again and add no second line.
    EXPECT_EQ(testsupport::StatusLines(context.log),
              std::vector<std::string>{"ERROR: Failed to delete " + dir / "in/a.txt" +
                                       ". This file is stuck and can't be deleted. Please correct this ASAP."});
    EXPECT_TRUE(platform::PathExists(stuck));
}

// A folder that cannot be listed is named as the path it is on this system, once while it lasts
// and once more when the cause changes.
TEST(FileWireServiceTest, AFolderThatCannotBeListedIsNamedOnceAsALinuxPath) {
    testsupport::TempDir dir;
    testsupport::ServiceContext context;
    CFileWireService service(context);
    service.SetDirectory(dir / "TXT2BRW");
    // The remove has to succeed, so the folder exists after SetDirectory. Removing it makes
    // listing fail with ENOENT.
    ASSERT_TRUE(std::filesystem::remove(dir / "TXT2BRW"));
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(ListedStory(service, &raw, &rawLen));
    // A plain file in the folder's place changes the cause to ENOTDIR, which gives exactly one
    // more line.
    WriteFileBytes(dir / "TXT2BRW", "a file where the folder belongs");
    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(ListedStory(service, &raw, &rawLen));
    EXPECT_EQ(testsupport::StatusLines(context.log),
              (std::vector<std::string>{"Folder " + dir / "TXT2BRW/ cannot be listed: No such file or directory",
                                        "Folder " + dir / "TXT2BRW/ cannot be listed: Not a directory"}));
}

// COM1 is a pseudo-terminal whose DTR changes go to a recorder.
class SerialFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // COM5 points to a path that does not exist, so opening port 5 fails.
        WriteFileBytes(dir / "ports.ini", "[ComPorts]\r\nCOM1=" + line.SlavePath() + "\r\nCOM5=" + dir / "missing\r\n");
        platform::SetComPortsFile(dir / "ports.ini");
    }
    // Clears the mapping so that later tests do not find this temporary ports file.
    void TearDown() override { platform::SetComPortsFile(""); }

    // The vector is declared before modemLines, so it exists before any recorder the factory makes
    // can append to it.
    std::vector<std::string> dtr;
    platform::ScopedModemLines modemLines{
        [this](int, const std::string&) { return std::make_unique<testsupport::RecordingModemLines>(dtr); }};
    testsupport::TempDir dir;
    testsupport::PseudoTerminal line;
    testsupport::ServiceContext context;
};

TEST_F(SerialFolderTest, AlarmStoryDropsDtrForFourTicks) {
    CAlarmService alarm(context);
    alarm.SetDirectory(dir / "Alarm");
    ASSERT_TRUE(alarm.OpenPort(1));
    // Enabling the alarm raises DTR once. Each story read then drops it.
    alarm.Enable();
    EXPECT_EQ(dtr, std::vector<std::string>{"DTR on"});

    WriteFileBytes(dir / "Alarm/alarm.txt", "Tornado warning a f\nTake cover.\n");
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    ASSERT_TRUE(ListedStory(alarm, &raw, &rawLen));
    EXPECT_EQ(Slug(alarm), "Tornado_warning");
    EXPECT_EQ(dtr, (std::vector<std::string>{"DTR on", "DTR off"}));
    // The pulse lasts four ticks. DTR comes back on only at the fourth tick, and the ticks after
    // it change nothing.
    for (int tick = 1; tick <= 3; ++tick) {
        alarm.OnTimerTick();
        EXPECT_EQ(dtr.size(), 2u) << "tick " << tick;
    }
    alarm.OnTimerTick();
    EXPECT_EQ(dtr, (std::vector<std::string>{"DTR on", "DTR off", "DTR on"}));
    EXPECT_FALSE(alarm.IsPulsing());
    alarm.OnTimerTick();
    EXPECT_EQ(dtr.size(), 3u);
}

TEST_F(SerialFolderTest, SecondAlarmRestartsThePulseAndDisabledAlarmLeavesDtrAlone) {
    CAlarmService alarm(context);
    alarm.SetDirectory(dir / "Alarm");
    ASSERT_TRUE(alarm.OpenPort(1));
    alarm.Enable();
    alarm.TriggerAlarm();
    alarm.OnTimerTick();
    alarm.OnTimerTick();
    // A trigger during a pulse starts the count again. Two ticks plus three more make five ticks
    // since the first trigger, and DTR is still off.
    alarm.TriggerAlarm();
    for (int tick = 0; tick < 3; ++tick)
        alarm.OnTimerTick();
    EXPECT_EQ(dtr.back(), "DTR off") << "the count started again";
    alarm.OnTimerTick();
    EXPECT_EQ(dtr.back(), "DTR on");

    alarm.Disable();
    const std::size_t before = dtr.size();
    WriteFileBytes(dir / "Alarm/quiet.txt", "Quiet a b\n");
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    EXPECT_TRUE(ListedStory(alarm, &raw, &rawLen)) << "the story still comes";
    // A disabled alarm still hands out stories but never touches DTR.
    alarm.OnTimerTick();
    EXPECT_EQ(dtr.size(), before);
}

TEST_F(SerialFolderTest, AlarmFileThatCannotBeDeletedGivesItsStoryOnceAndRaisesTheAlarm) {
    CAlarmService alarm(context);
    alarm.SetDirectory(dir / "Alarm");
    ASSERT_TRUE(alarm.OpenPort(1));
    alarm.Enable();
    const std::string stuck = dir / "Alarm/stuck.txt";
    WriteFileBytes(stuck, "Flood warning a f\nMove to higher ground.\n");
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Remove && path == stuck ? EACCES : 0;
    });
    const std::uint8_t* raw = nullptr;
    int rawLen = 0;
    ASSERT_TRUE(ListedStory(alarm, &raw, &rawLen));
    EXPECT_EQ(Slug(alarm), "Flood_warning");
    EXPECT_EQ(Text(alarm), "Move to higher ground.\n");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw), static_cast<std::size_t>(rawLen)), Text(alarm));
    EXPECT_EQ(dtr, (std::vector<std::string>{"DTR on", "DTR off"}));
    // Ticks through a whole pulse, so DTR is back on before the stuck file is met again.
    for (int tick = 0; tick < CAlarmService::kPulseLength; ++tick)
        alarm.OnTimerTick();

    for (int pass = 0; pass < 3; ++pass)
        EXPECT_FALSE(ListedStory(alarm, &raw, &rawLen)) << "the stuck file is not read again";
    EXPECT_EQ(dtr, (std::vector<std::string>{"DTR on", "DTR off", "DTR on"}));
    EXPECT_EQ(testsupport::StatusLines(context.log),
              std::vector<std::string>{"ERROR: Failed to delete " + dir / "Alarm/stuck.txt" +
                                       ". This file is stuck and can't be deleted. Please correct this ASAP."});
    EXPECT_TRUE(platform::PathExists(stuck));

    // Another alarm behind it still comes through.
    WriteFileBytes(dir / "Alarm/next.txt", "Second alert b c\n");
    ASSERT_TRUE(ListedStory(alarm, &raw, &rawLen));
    EXPECT_EQ(Slug(alarm), "Second_alert");
    // A new file behind the stuck one raises the alarm again.
    EXPECT_EQ(dtr.back(), "DTR off");
}

TEST_F(SerialFolderTest, AlarmPortThatDoesNotOpen) {
    CAlarmService alarm(context);
    EXPECT_FALSE(alarm.OpenPort(5));
}

std::string Bytes(std::size_t n, char seed) {
    std::string bytes;
    for (std::size_t i = 0; i < n; ++i)
        bytes += static_cast<char>(seed + i % 53);
    return bytes;
}

TEST_F(SerialFolderTest, Txt2ComSendsAPieceATickAndDeletesTheFile) {
    struct Case {
        std::size_t size;
        std::vector<std::size_t> pieces;  // bytes on each call from the choosing one on
    };
    // A file is deleted on the call that finds nothing left to send. So 512 bytes take three
    // calls, the last sending 0, and an empty file is sent and deleted by the choosing call alone.
    const Case cases[] = {{300, {256, 44}}, {512, {256, 256, 0}}, {0, {0}}, {256, {256, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Ctxt2COMService sender(context);
        sender.SetDirectory(dir / "TXT2COM");
        ASSERT_TRUE(sender.OpenPort("COM1,1,9600,N,8,1"));
        const std::string content = Bytes(c.size, 'A');
        WriteFileBytes(dir / "TXT2COM/Dyn1.txt", content);

        EXPECT_FALSE(sender.SendNextChunk(true)) << "continuing alone never starts a file";
        std::string received;
        for (std::size_t call = 0; call < c.pieces.size(); ++call) {
            // Only the choosing call returns true. Continuing calls return false even when they
            // send bytes.
            EXPECT_EQ(call == 0 ? Choosing(sender) : sender.SendNextChunk(true), call == 0);
            received += line.ReadFarEnd(c.pieces[call], 5000);
            EXPECT_EQ(received.size(), std::accumulate(c.pieces.begin(), c.pieces.begin() + call + 1, std::size_t{0}));
            // The file stays on disk until the last call listed in pieces.
            EXPECT_EQ(platform::PathExists(dir / "TXT2COM/Dyn1.txt"), call + 1 < c.pieces.size());
        }
        EXPECT_EQ(received, content);
        EXPECT_FALSE(sender.IsSending());
        EXPECT_EQ(line.ReadFarEnd(1, 100), "") << "nothing after the file";
    }
}

TEST_F(SerialFolderTest, Txt2ComFinishesOneFileBeforeTheNextChoice) {
    Ctxt2COMService sender(context);
    sender.SetDirectory(dir / "TXT2COM");
    // The port opens on COM1's line even though its first field names no port, and with even
    // parity, 7 data bits and 2 stop bits.
    ASSERT_TRUE(sender.OpenPort("any name,1,19200,e,7,2"));
    const std::string first = Bytes(400, 'a');
    const std::string second = Bytes(10, '0');
    WriteFileBytes(dir / "TXT2COM/Dyn1.txt", first);
    WriteFileBytes(dir / "TXT2COM/Dyn2.txt", second);

    EXPECT_TRUE(Choosing(sender));
    // The call is refused as a new choice but still sends the next piece. That is how 256 plus 144
    // bytes make the 400 read below, and the file is then gone.
    EXPECT_FALSE(sender.SendNextChunk(false)) << "no new choice while a file is out";
    EXPECT_EQ(line.ReadFarEnd(400, 5000), first);
    EXPECT_FALSE(platform::PathExists(dir / "TXT2COM/Dyn1.txt"));
    // A continuing call never moves on to Dyn2.txt. Only the choosing call after it does.
    EXPECT_FALSE(sender.SendNextChunk(true));
    EXPECT_TRUE(platform::PathExists(dir / "TXT2COM/Dyn2.txt"));
    EXPECT_TRUE(Choosing(sender));
    EXPECT_EQ(line.ReadFarEnd(10, 5000), second);
    EXPECT_FALSE(platform::PathExists(dir / "TXT2COM/Dyn2.txt"));
}

TEST_F(SerialFolderTest, FailedWriteKeepsTheFileForALaterChoice) {
    Ctxt2COMService sender(context);
    sender.SetDirectory(dir / "TXT2COM");
    ASSERT_TRUE(sender.OpenPort("COM1,1,9600,N,8,1"));
    WriteFileBytes(dir / "TXT2COM/Dyn1.txt", Bytes(300, 'A'));
    line.CloseMaster();  // the line is gone: every write fails
    // The choosing call still returns true when its write fails, but nothing is left being sent
    // and the file is kept unchanged.
    EXPECT_TRUE(Choosing(sender));
    EXPECT_FALSE(sender.IsSending());
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "TXT2COM/Dyn1.txt"), Bytes(300, 'A'));
    EXPECT_TRUE(Choosing(sender)) << "chosen again, from its start";
    EXPECT_TRUE(platform::PathExists(dir / "TXT2COM/Dyn1.txt"));
}

// Every 8 bytes say their own offset, so a repeated or lost stretch shows where it is.
std::string NumberedBytes(std::size_t n) {
    std::string bytes;
    char line[16];
    for (std::size_t at = 0; bytes.size() < n; at += 8) {
        // Each entry is seven digits and a line feed, so the text at offset 8k reads k*8. The last
        // entry is cut by the resize below.
        std::snprintf(line, sizeof line, "%07zu\n", at);
        bytes += line;
    }
    bytes.resize(n);
    return bytes;
}

std::size_t FirstDifference(const std::string& a, const std::string& b) {
    // Returns the length of the common prefix. It equals the size exactly when two strings of the
    // same length are the same.
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

TEST_F(SerialFolderTest, StalledLineGetsTheFileOnceAndTheTickNeverWaitsForIt) {
    // The tick's piece never waits for room: a receiver that stops reading costs the other
    // services nothing, however long it stalls.
    EXPECT_EQ(Ctxt2COMService::kWriteBoundMs, 0);
    Ctxt2COMService sender(context);
    sender.SetDirectory(dir / "TXT2COM");
    ASSERT_TRUE(sender.OpenPort("COM1,1,9600,N,8,1"));
    // 625 full pieces and a short one; far more than the line holds while nobody reads.
    const std::string content = NumberedBytes(160100);
    const std::string file = dir / "TXT2COM/Dyn1.txt";
    WriteFileBytes(file, content);

    // Ticks as the timer loop gives them, with a folder pass (a new choice) every 20th.
    int tick = 0;
    auto Tick = [&] {
        EXPECT_FALSE(sender.SendNextChunk(true));
        // Every 20th tick adds a choosing call, as a folder pass would. It must not start a second
        // file while this one is being sent.
        if (++tick % 20 == 0) {
            EXPECT_FALSE(sender.SendNextChunk(false)) << "no new choice while the file is out";
        }
    };

    ASSERT_TRUE(Choosing(sender));
    // Enough ticks to offer the whole file more than once over: the line fills and stalls.
    for (int i = 0; i < 1000; ++i)
        Tick();
    EXPECT_TRUE(sender.IsSending());
    EXPECT_TRUE(platform::PathExists(file)) << "bytes the line did not take are still to go";

    // The receiver reads again.
    std::string received;
    // The cap of 10000 ticks ends the test if the sender never finishes, instead of hanging it.
    while (platform::PathExists(file) && tick < 10000) {
        Tick();
        received += line.ReadFarEndWaiting();
    }
    EXPECT_FALSE(platform::PathExists(file));
    EXPECT_FALSE(sender.IsSending());
    // The last pieces may still be in the line after the file is deleted.
    received += line.ReadFarEnd(content.size() - received.size(), 5000);
    EXPECT_EQ(received.size(), content.size());
    EXPECT_EQ(FirstDifference(received, content), content.size()) << "every byte once, in order";
    EXPECT_EQ(line.ReadFarEnd(1, 100), "") << "nothing after the file";
}

TEST_F(SerialFolderTest, Txt2ComPortValues) {
    struct Case {
        std::string value;
        bool opens;
        std::vector<std::string> boxes;
    };
    // Only a value with all six fields is checked against the port file; anything else gives the
    // "Invalid INI setting" box. COM5's missing path and 9 data bits fail without a box.
    const Case cases[] = {
        {"COM1,1,9600,N,8,1", true, {}},
        {"COM1,1,9600,N,8", false, {"Invalid INI setting: COM1,1,9600,N,8"}},
        {"OFF", false, {"Invalid INI setting: OFF"}},
        {"COM5,5,9600,N,8,1", false, {}},
        {"COM1,1,9600,N,9,1", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each case gets its own context, so the message boxes are counted per value.
        testsupport::ServiceContext station;
        Ctxt2COMService sender(station);
        EXPECT_EQ(sender.OpenPort(c.value), c.opens);
        EXPECT_EQ(station.view.messageBoxes, c.boxes);
    }
}

} // namespace
