// A watched folder on a real FTP server (pyftpdlib on loopback), paced by a clock that skips its
// sleeps.
#include "access/FtpClientPool.h"
#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "capture/FtpFolderAccess.h"
#include "platform/Clock.h"
#include "support/FolderPolls.h"
#include "support/ServerProcess.h"
#include "support/ServerRecords.h"
#include "support/ServiceContext.h"
#include "support/SkipClock.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::Poll;
using testsupport::PollQuietly;
using testsupport::ReadBlock;
using testsupport::ReadFileBytes;
using testsupport::StatusLines;
using testsupport::WriteFileBytes;

class FtpFolderInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsReady());
        std::filesystem::create_directory(root / "in");
        context.settings.m_nScanTwiceMinPasses = 2;
        context.settings.m_nFolderDelayTicks = 1;
        CloseFtpClientPool();
    }
    void TearDown() override { CloseFtpClientPool(); }

    std::unique_ptr<CComWireService> FolderService(bool scanTwice) {
        auto service = std::make_unique<CComWireService>(context);
        service->ConfigureInput("4,ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in|halvor|s3cret|" +
                                    (scanTwice ? ",ScanTwice" : ""),
                                100);
        service->SetEndMarkers(nullptr, nullptr, nullptr, true);
        return service;
    }
    // A service whose stories end in "NNNN".
    std::unique_ptr<CComWireService> NnnnService(bool scanTwice) {
        auto service = FolderService(scanTwice);
        service->SetEndMarkers("NNNN", nullptr, nullptr, true);
        return service;
    }
    // The folder as the service's status lines show it: the password masked.
    std::string ShownFolder() const {
        return "ftp://127.0.0.1:" + std::to_string(server.Port()) + "/in|halvor|****|";
    }
    std::string ListFile() const { return ReadFileBytes(root / "in/$HalvorScanTwice.dat"); }
    static int Passes(const CComWireService& service, const std::string& name) {
        for (const tagSCAN_TWICE_FILES& entry : dynamic_cast<CFolderInput&>(*service.Input()).m_ScanTwiceFiles)
            if (entry.strName == name)
                return entry.nPasses;
        return 0;
    }

    testsupport::TempDir root;
    testsupport::ServerProcess server{"ftp_server.py", {root.Path(), "halvor", "s3cret"}};
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    testsupport::ServiceContext context;
};

TEST_F(FtpFolderInputTest, FilesUnchangedForMoreThanTheMinimumAreReadOldestFirstAndDeletedOnTheServer) {
    WriteFileBytes(root / "in/new.txt", "newer story");
    WriteFileBytes(root / "in/old.txt", "older story");
    WriteFileBytes(root / "in/song.mp3", "audio");
    // Within the last months, so the listing gives the minute and not only the day.
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(root / "in/new.txt", now - std::chrono::hours(1));
    std::filesystem::last_write_time(root / "in/old.txt", now - std::chrono::hours(2));
    auto service = FolderService(true);
    ASSERT_NE(dynamic_cast<CFolderInput*>(service->Input()), nullptr);

    // Seen once, twice: not yet; the third unchanged scan passes the minimum of two.
    EXPECT_EQ(ReadBlock(*service), "");
    EXPECT_EQ(ReadBlock(*service), "");
    // The list file went to the server with the folder.
    const std::string list = ReadFileBytes(root / "in/$HalvorScanTwice.dat");
    EXPECT_EQ(list.rfind("new.txt,", 0), 0u) << list;
    EXPECT_NE(list.find(",11,0,2\r\nold.txt,"), std::string::npos) << list;
    EXPECT_EQ(list.substr(list.size() - 9), ",11,0,2\r\n") << list;
    // The third scan takes the older one; it comes with the poll after.
    EXPECT_EQ(ReadBlock(*service), "");
    EXPECT_EQ(ReadBlock(*service), "older story");
    EXPECT_FALSE(std::filesystem::exists(root / "in/old.txt"));
    // The next file was read while the first was fed: it comes with the next poll.
    EXPECT_EQ(ReadBlock(*service), "newer story");
    EXPECT_FALSE(std::filesystem::exists(root / "in/new.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / "in/song.mp3"));  // never taken

    // A restarted service takes the list up again from the server.
    WriteFileBytes(root / "in/$HalvorScanTwice.dat", "later.txt,1700000000,5,1,7\n");
    WriteFileBytes(root / "in/later.txt", "later");
    auto restarted = FolderService(true);
    EXPECT_EQ(ReadBlock(*restarted), "");
    auto* input = dynamic_cast<CFolderInput*>(restarted->Input());
    ASSERT_EQ(input->m_ScanTwiceFiles.size(), 1u);
    EXPECT_EQ(input->m_ScanTwiceFiles[0].strName, "later.txt");
}

TEST_F(FtpFolderInputTest, AFileStaysOnTheServerUntilEveryStoryOfItsBlockIsKept) {
    context.settings.m_nScanTwiceMinPasses = 0;
    WriteFileBytes(root / "in/a.txt", "oneNNNNtwoNNNNthreeNNNN\r\n");
    auto service = NnnnService(true);
    // The first scan takes the file; its block comes with the next poll.
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "oneNNNN");
    EXPECT_EQ(Poll(*service), "twoNNNN");
    EXPECT_TRUE(std::filesystem::exists(root / "in/a.txt"));
    // The list on the server has it untaken meanwhile: a station stopped now reads it again.
    EXPECT_NE(ListFile().find(",25,0,"), std::string::npos) << ListFile();
    auto restarted = NnnnService(true);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "oneNNNN");

    // The line end behind the third story is fed at the next poll, no story: then the file goes.
    EXPECT_EQ(Poll(*service), "threeNNNN");
    EXPECT_TRUE(std::filesystem::exists(root / "in/a.txt"));
    PollQuietly(*service, 1);
    EXPECT_FALSE(std::filesystem::exists(root / "in/a.txt"));
}

TEST_F(FtpFolderInputTest, AFileWithAStoryNowhereStaysOnTheServerAndALineSaysSo) {
    context.settings.m_nScanTwiceMinPasses = 0;
    WriteFileBytes(root / "in/a.txt", "oneNNNNtwoNNNN");
    auto service = NnnnService(true);
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service, false), "oneNNNN");
    EXPECT_EQ(Poll(*service), "twoNNNN");
    PollQuietly(*service, 3);
    EXPECT_EQ(ReadFileBytes(root / "in/a.txt"), "oneNNNNtwoNNNN");
    EXPECT_EQ(StatusLines(context.log),
              std::vector<std::string>{ShownFolder() + "a.txt left in the folder: a story of it was not stored"});
    EXPECT_NE(ListFile().find("a.txt,"), std::string::npos);
    EXPECT_NE(ListFile().find(",14,0,"), std::string::npos) << ListFile();

    auto restarted = NnnnService(true);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "oneNNNN");
}

TEST_F(FtpFolderInputTest, WhileTheWireFileIsClosedFilesStayOnTheServerAndOneLineSaysSo) {
    context.settings.m_nScanTwiceMinPasses = 0;
    context.wireFileOpen = false;
    const auto now = std::filesystem::file_time_type::clock::now();
    WriteFileBytes(root / "in/1.txt", "one");
    WriteFileBytes(root / "in/2.txt", "two");
    std::filesystem::last_write_time(root / "in/1.txt", now - std::chrono::hours(2));
    std::filesystem::last_write_time(root / "in/2.txt", now - std::chrono::hours(1));
    auto service = FolderService(false);
    PollQuietly(*service, 6);
    EXPECT_TRUE(std::filesystem::exists(root / "in/1.txt"));
    EXPECT_TRUE(std::filesystem::exists(root / "in/2.txt"));
    const std::string line = "Files left in " + ShownFolder() + ": the wire file is not open";
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{line});

    context.wireFileOpen = true;
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "one");
    EXPECT_EQ(Poll(*service), "two");
    EXPECT_FALSE(std::filesystem::exists(root / "in/1.txt"));
    // A new spell gets its own line.
    context.wireFileOpen = false;
    WriteFileBytes(root / "in/3.txt", "three");
    PollQuietly(*service, 3);
    EXPECT_TRUE(std::filesystem::exists(root / "in/3.txt"));
    EXPECT_EQ(StatusLines(context.log), (std::vector<std::string>{line, line}));
}

// The listing cuts a name at its line feed (a name holding one is two lines there) and at its
// last '\': the service meets a name the server does not have, never the file. A carriage
// return stays in the name: sent in a command it could end the command early.
TEST_F(FtpFolderInputTest, NamesTheListCannotHoldAreNeverTakenAndACarriageReturnIsReportedOnce) {
    const std::string names[] = {"cr\r.txt", "x\nvictim.txt,1500000000,6,1,5\ny.txt", "back\\slash.txt"};
    for (const std::string& name : names)
        WriteFileBytes(root / ("in/" + name), "story");
    WriteFileBytes(root / "in/victim.txt", "victim");
    std::filesystem::last_write_time(root / "in/victim.txt", std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const std::string reported = "File " + ShownFolder() + "cr?.txt skipped: name cannot be stored";
    auto reports = [&] {
        const std::vector<std::string> lines = StatusLines(context.log);
        return std::count(lines.begin(), lines.end(), reported);
    };
    auto service = FolderService(true);
    PollQuietly(*service, 2);
    EXPECT_EQ(reports(), 1);
    // A forged line would mark the victim taken for the next start.
    EXPECT_EQ(ListFile().find(",1,"), std::string::npos) << ListFile();
    // The victim and "x", the listing's first line of the name with line feeds; the name with a
    // backslash is the server's whole, not a name of the folder cut at the backslash.
    const std::string list = ListFile();
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\r'), 2) << list;
    EXPECT_TRUE(testsupport::HasStatusLine(context.log, "File " + ShownFolder() + "back\\slash.txt skipped: name cannot be stored"));

    auto restarted = FolderService(true);
    PollQuietly(*restarted, 1);
    EXPECT_EQ(Poll(*restarted), "victim");
    PollQuietly(*restarted, 6);
    for (const std::string& name : names)
        EXPECT_EQ(ReadFileBytes(root / ("in/" + name)), "story") << name;
    // Once more by the restarted service, once only.
    EXPECT_EQ(reports(), 2);
}

TEST_F(FtpFolderInputTest, TakeAudioInsertsTheWaveLineAndDashesTheBracketsOfAFileFromTheServer) {
    context.settings.m_nScanTwiceMinPasses = 0;
    testsupport::ExpectTakeAudioBlocks([&] { return FolderService(false); }, [&](const std::string& name, const std::string& text) {
        WriteFileBytes(root / ("in/" + name), text);
    });
}

// The server cannot say whether an audio file is still being written: a story file waits while
// the audio that comes with it appears or changes, and is taken once the audio held still for
// more scans than the minimum. A story file whose audio is not there is counted like any other.
TEST_F(FtpFolderInputTest, AStoryFileOfTheAudioTypesWaitsWhileItsAudioArrivesOnTheServer) {
    const struct {
        int wireType;
        const char* story;  // names its audio
        const char* audio;
    } cases[] = {
        {127, "<Item><FILENAME>song.wav</FILENAME></Item>", "song.mp3"},
        {124, "<a OriginalFileName=\"missing.wav\"/><b OriginalFileName=\"clip.wav\"/>", "clip.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wireType);
        const std::string audio = root / ("in/" + std::string(c.audio));
        auto service = FolderService(false);
        service->SetWireType(static_cast<std::uint16_t>(c.wireType));
        WriteFileBytes(root / "in/song.txt", c.story);
        WriteFileBytes(root / "in/plain.txt", "<Item/> OriginalFileName=\"nowhere.wav\"");
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(ReadBlock(*service), "");
        // The audio comes while both story files are one scan short of being taken.
        WriteFileBytes(audio, "ID3");
        // The scan that takes the plain one comes a poll before its block.
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(Passes(*service, "song.txt"), 1);
        EXPECT_EQ(ReadBlock(*service), "<Item/> OriginalFileName=\"nowhere.wav\"");
        EXPECT_EQ(Passes(*service, "song.txt"), 2);
        // Still being written.
        WriteFileBytes(audio, "ID3 and more");
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(Passes(*service, "song.txt"), 1);
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(ReadBlock(*service), c.story);
        PollQuietly(*service, 1);
        EXPECT_FALSE(std::filesystem::exists(root / "in/song.txt"));
        // The audio is the parser's to move.
        EXPECT_EQ(ReadFileBytes(audio), "ID3 and more");
        std::filesystem::remove(audio);
    }
}

// A listing the server refuses is no empty folder: the file in hand stays in hand and is not
// read again behind the story it began, and the station says so once each way.
TEST_F(FtpFolderInputTest, AListingTheServerRefusesKeepsTheFileInHandAndOneLineSaysSo) {
    context.settings.m_nScanTwiceMinPasses = 0;
    WriteFileBytes(root / "in/a.txt", "first\r\nNNNN\r\nsecond, begun");
    auto service = NnnnService(false);
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first\r\nNNNN");
    std::filesystem::rename(root / "in", root / "away");
    PollQuietly(*service, 3);
    std::filesystem::rename(root / "away", root / "in");
    WriteFileBytes(root / "in/b.txt", " and ended\r\nNNNN\r\n");
    std::optional<std::string> second;
    for (int i = 0; i < 6 && !second; ++i)
        second = Poll(*service);
    EXPECT_EQ(second, "\r\nsecond, begun and ended\r\nNNNN");
    const std::vector<std::string> lines = StatusLines(context.log);
    const std::string failed = "Service0 cannot list its folder " + ShownFolder() + ": Cannot list ftp://127.0.0.1:" +
                               std::to_string(server.Port()) + "/in/. The server said: 550";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(failed, 0) == 0; }), 1)
        << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Service0 lists its folder " + ShownFolder() + " again"), 1);
}

// A file replaced by another of the same size between the download and the delete: the server's
// MDTM tells them apart, and the new one is read, not deleted unread.
TEST_F(FtpFolderInputTest, AFileReplacedBySameSizedOneBetweenItsDownloadAndItsDeleteIsReadToo) {
    context.settings.m_nScanTwiceMinPasses = 0;
    // Both in one minute, which is all the listing shows.
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const std::filesystem::file_time_type then(
        std::chrono::floor<std::chrono::minutes>(hourAgo.time_since_epoch()) + std::chrono::seconds(10));
    WriteFileBytes(root / "in/a.txt", "story one\r\n");
    std::filesystem::last_write_time(root / "in/a.txt", then);
    auto service = FolderService(false);
    // The round that reads it; its block comes with the next poll, and the file goes after it.
    PollQuietly(*service, 1);
    WriteFileBytes(root / "in/a.txt", "story two\r\n");
    std::filesystem::last_write_time(root / "in/a.txt", then + std::chrono::seconds(5));
    EXPECT_EQ(Poll(*service), "story one\r\n");
    std::optional<std::string> second;
    for (int i = 0; i < 6 && !second; ++i)
        second = Poll(*service);
    EXPECT_EQ(second, "story two\r\n");
    PollQuietly(*service, 2);
    EXPECT_FALSE(std::filesystem::exists(root / "in/a.txt"));
}

// A scripted server records every command: with the folder's default settings a file is taken
// by the listing after its passes, and an idle folder costs one listing a poll and nothing else.
class FtpFolderCommandsTest : public ::testing::Test {
protected:
    void Start(const std::string& content, const std::vector<std::string>& options = {}) {
        WriteFileBytes(dir / "content", content);
        std::vector<std::string> arguments{Record(), "--content", dir / "content"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server = std::make_unique<testsupport::ServerProcess>("ftp_scripted.py", arguments);
        ASSERT_TRUE(server->IsReady());
        CloseFtpClientPool();
    }
    void TearDown() override { CloseFtpClientPool(); }
    std::string Record() const { return dir / "record"; }
    // The server's one file, a.txt, is its own listing line: its size is the line's length.
    static std::string OwnListingLine() {
        auto listingLine = [](std::size_t size) {
            return "-rw-r--r-- 1 owner group " + std::to_string(size) + " Dec 14 12:00 a.txt\r\n";
        };
        std::size_t size = 10;
        while (listingLine(size).size() != size)
            ++size;
        return listingLine(size);
    }
    std::unique_ptr<CComWireService> Service(bool scanTwice) {
        auto service = std::make_unique<CComWireService>(context);
        service->ConfigureInput("4,ftp://127.0.0.1:" + std::to_string(server->Port()) + "/in|halvor|s3cret|" +
                                    (scanTwice ? ",ScanTwice" : ""),
                                100);
        service->SetEndMarkers(nullptr, nullptr, nullptr, true);
        return service;
    }
    // How many commands the server got that start with `verb`.
    long Sent(const std::string& verb) const {
        const std::vector<std::string> lines = testsupport::ScriptedLines(Record());
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.rfind(verb, 0) == 0; });
    }

    testsupport::TempDir dir;
    std::unique_ptr<testsupport::ServerProcess> server;
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    testsupport::ServiceContext context;  // the station's defaults: 20 passes, 20 polls while idle
};

TEST_F(FtpFolderCommandsTest, AnIdleFolderCostsOneListingAPoll) {
    Start("");
    auto service = Service(true);
    PollQuietly(*service, 10);
    EXPECT_EQ(Sent("LIST"), 10);
    for (const char* verb : {"RETR", "STOR", "DELE", "SIZE", "NOOP"})
        EXPECT_EQ(Sent(verb), 0) << verb;
}

TEST_F(FtpFolderCommandsTest, WithTheDefaultSettingsAFileIsTakenByTheListingAfterItsPasses) {
    ASSERT_EQ(context.settings.m_nScanTwiceMinPasses, 20);
    // The server's one file is its own listing line: its size is the line's length.
    auto listingLine = [](std::size_t size) {
        return "-rw-r--r-- 1 owner group " + std::to_string(size) + " Dec 14 12:00 a.txt\r\n";
    };
    std::size_t size = 10;
    while (listingLine(size).size() != size)
        ++size;
    const std::string line = listingLine(size);
    Start(line);
    auto service = Service(false);
    long folderListings = 0;
    std::string block;
    for (int poll = 1; poll <= 30 && block.empty(); ++poll) {
        folderListings = Sent("LIST") - Sent("LIST /in/a.txt");
        block = ReadBlock(*service);
    }
    EXPECT_EQ(block, line);
    // Before the poll that brought it: the first listing and one for each of the 20 passes.
    EXPECT_EQ(folderListings, 21);
    EXPECT_EQ(Sent("RETR"), 1);
    EXPECT_EQ(Sent("DELE"), 1);
}

// A delete the server refuses leaves the file taken: it is not downloaded again while it stays
// unchanged, its delete is tried again, and one line says so.
TEST_F(FtpFolderCommandsTest, AFileTheServerWillNotDeleteStaysTakenAndOneLineSaysSo) {
    context.settings.m_nScanTwiceMinPasses = 0;
    context.settings.m_nFolderDelayTicks = 1;
    const std::string line = OwnListingLine();
    Start(line, {"--reply", "DELE=550 no"});
    auto service = Service(false);
    EXPECT_EQ(ReadBlock(*service), "");
    EXPECT_EQ(ReadBlock(*service), line);
    PollQuietly(*service, 5);
    EXPECT_EQ(Sent("RETR"), 1);
    EXPECT_GE(Sent("DELE"), 2);
    EXPECT_EQ(StatusLines(context.log),
              std::vector<std::string>{"Service0 cannot delete ftp://127.0.0.1:" + std::to_string(server->Port()) +
                                       "/in|halvor|****|a.txt: Cannot delete ftp://127.0.0.1:" +
                                       std::to_string(server->Port()) + "/in/a.txt. The server said: 550 no."});
}

// A download or a delete the server refuses for a while (a logon refused while its account is
// changed, a server that restarts) is tried again at later rounds: the file is stored once and
// deleted, with one line when the spell starts and one when it is over.
TEST_F(FtpFolderCommandsTest, ADownloadOrDeleteRefusedForAWhileIsTriedAgainUntilTheFileIsStoredAndGone) {
    context.settings.m_nScanTwiceMinPasses = 0;
    context.settings.m_nFolderDelayTicks = 1;
    const struct {
        const char* verb;
        const char* reply;
        std::string failed;  // the line's start
        const char* again;
    } cases[] = {
        {"RETR", "530 Not logged in.", "Service0 cannot read ", "Service0 can read the files of its folder "},
        {"DELE", "550 Not now.", "Service0 cannot delete ", "Service0 can delete the files of its folder "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        const std::string line = OwnListingLine();
        std::filesystem::remove(Record());
        Start(line, {"--reply", std::string(c.verb) + "=" + c.reply, "--times", std::string(c.verb) + "=2"});
        const std::size_t before = StatusLines(context.log).size();
        auto service = Service(false);
        std::vector<std::string> blocks;
        for (int poll = 0; poll < 40 && Sent("DELE") < (c.verb == std::string("DELE") ? 3 : 1); ++poll) {
            if (std::string block = ReadBlock(*service); !block.empty())
                blocks.push_back(block);
        }
        EXPECT_EQ(blocks, std::vector<std::string>{line});
        EXPECT_EQ(Sent("RETR"), c.verb == std::string("RETR") ? 3 : 1);
        const std::vector<std::string> all = StatusLines(context.log);
        const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        const std::string shown = "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/in|halvor|****|";
        ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
        EXPECT_EQ(lines[0].rfind(c.failed + shown + "a.txt: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.reply), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], c.again + shown + " again");
        service.reset();
        server.reset();
        CloseFtpClientPool();
    }
}

// A server without MDTM shows only the minute: a file read in its first minute cannot be told from
// one of the same size written just after the download, so it is read once more, when its minute
// is over, before it is deleted. A story may come twice; none is lost.
TEST_F(FtpFolderCommandsTest, WithoutMdtmAFileReadInItsFirstMinuteIsReadOnceMoreBeforeItIsDeleted) {
    context.settings.m_nScanTwiceMinPasses = 0;
    context.settings.m_nFolderDelayTicks = 1;
    const std::string line = OwnListingLine();
    Start(line, {"--reply", "MDTM=502 not here"});
    auto service = Service(false);
    std::vector<std::string> blocks;
    for (int poll = 0; poll < 80 && Sent("DELE") == 0; ++poll) {
        const std::string block = ReadBlock(*service);
        if (!block.empty())
            blocks.push_back(block);
    }
    EXPECT_EQ(blocks, (std::vector<std::string>{line, line}));
    EXPECT_EQ(Sent("RETR"), 2);
    EXPECT_EQ(Sent("DELE"), 1);
    EXPECT_EQ(Sent("MDTM"), 1) << "asked once: the server does not do it";
}

} // namespace

// Servers that list or serve files as the station would rather they did not.
class FtpFolderOddServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(root / "in");
        context.settings.m_nScanTwiceMinPasses = 2;
        context.settings.m_nFolderDelayTicks = 1;
        CloseFtpClientPool();
    }
    void TearDown() override { CloseFtpClientPool(); }

    void Start(std::vector<std::string> options) {
        std::vector<std::string> args{root.Path(), "halvor", "s3cret"};
        args.insert(args.end(), options.begin(), options.end());
        server = std::make_unique<testsupport::ServerProcess>("ftp_server.py", args);
        ASSERT_TRUE(server->IsReady());
    }
    std::unique_ptr<CComWireService> FolderService() {
        auto service = std::make_unique<CComWireService>(context);
        service->ConfigureInput("4,ftp://127.0.0.1:" + std::to_string(server->Port()) + "/in|halvor|s3cret|", 100);
        service->SetEndMarkers(nullptr, nullptr, nullptr, true);
        return service;
    }
    // Polls until `count` stories came, at most `polls` polls; sorted.
    static std::vector<std::string> Stories(CComWireService& service, std::size_t count, int polls) {
        std::vector<std::string> stories;
        for (int i = 0; i < polls && stories.size() < count; ++i) {
            if (std::optional<std::string> story = Poll(service))
                stories.push_back(*story);
        }
        std::sort(stories.begin(), stories.end());
        return stories;
    }
    bool OnServer(const std::string& name) const { return std::filesystem::exists(root / ("in/" + name)); }
    std::vector<std::string> LinesWith(const std::string& text) const {
        std::vector<std::string> found;
        for (const std::string& line : StatusLines(context.log))
            if (line.find(text) != std::string::npos)
                found.push_back(line);
        return found;
    }

    testsupport::TempDir root;
    std::unique_ptr<testsupport::ServerProcess> server;
    testsupport::SkipClock clock;
    platform::ScopedClock useClock{clock};
    testsupport::ServiceContext context;
};

TEST_F(FtpFolderOddServerTest, AListingWithoutSizesStillHasEveryFileReadBeforeItIsDeleted) {
    Start({"--vms"});
    WriteFileBytes(root / "in/one.txt", "first story");
    WriteFileBytes(root / "in/two.txt", "second story");
    WriteFileBytes(root / "in/empty.txt", "");
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 2, 12), (std::vector<std::string>{"first story", "second story"}));
    PollQuietly(*service, 4);
    for (const char* name : {"one.txt", "two.txt", "empty.txt"})
        EXPECT_FALSE(OnServer(name)) << name;
}

TEST_F(FtpFolderOddServerTest, ADownloadThatBringsMoreThanTheListedSizeIsCutAndTheFileReportedOnce) {
    Start({"--endless", "endless.txt"});
    WriteFileBytes(root / "in/endless.txt", "12345");
    WriteFileBytes(root / "in/good.txt", "good story");
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 1, 12), std::vector<std::string>{"good story"});
    PollQuietly(*service, 6);
    EXPECT_TRUE(OnServer("endless.txt"));
    EXPECT_EQ(LinesWith("endless.txt").size(), 1u);
    EXPECT_EQ(LinesWith("endless.txt left in the folder: its download brought more than its listed size").size(), 1u);
}

TEST_F(FtpFolderOddServerTest, ANameThatCannotBeUsedIsReportedAndTheOthersAreTaken) {
    Start({"--extra", "../../etc/x"});
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        WriteFileBytes(root / ("in/" + std::string(name)), std::string("story ") + name);
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 3, 16), (std::vector<std::string>{"story a.txt", "story b.txt", "story c.txt"}));
    EXPECT_EQ(LinesWith("../../etc/x skipped: name cannot be stored").size(), 1u);
}

// A listing line that names "." or ".." as a plain file names no file of the folder: neither is
// counted, asked for or fetched, and the folder's files are taken as ever.
TEST_F(FtpFolderOddServerTest, DotAndDotDotAreNoFileNamesWhateverTheListingSays) {
    Start({"--extra", ".", "--extra", ".."});
    for (const char* name : {"a.txt", "b.txt"})
        WriteFileBytes(root / ("in/" + std::string(name)), std::string("story ") + name);
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 2, 16), (std::vector<std::string>{"story a.txt", "story b.txt"}));
    for (const tagSCAN_TWICE_FILES& entry : dynamic_cast<CFolderInput&>(*service->Input()).m_ScanTwiceFiles)
        EXPECT_TRUE(entry.strName != "." && entry.strName != "..") << entry.strName;
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{});
}

// A close that calls off a listing under way is no failure of the folder: no line says it is.
TEST_F(FtpFolderOddServerTest, AListingTheCloseCallsOffGivesNoLine) {
    Start({"--slow", "LIST=3"});
    WriteFileBytes(root / "in/a.txt", "story");
    auto service = FolderService();
    const std::uint8_t* raw = nullptr;
    int n = 0;
    EXPECT_FALSE(service->ReadStory(&raw, &n));
    // The listing waits on the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(service->Input()->WaitIdle(0));
    service->Input()->FinishBy(platform::Clock().MonotonicMs() + 2000);
    RequestFtpStop();
    service->Input()->Stop();
    ResetFtpStop();
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{});
    EXPECT_TRUE(OnServer("a.txt"));
}

namespace {

// At the close the deletes of files whose stories are stored go without the server's pacing, and
// what the close has no time for is counted in one line, never reported as undeletable.
TEST_F(FtpFolderOddServerTest, TheCloseDeletesWithoutPacingAndCountsWhatItLeaves) {
    context.settings.m_nScanTwiceMinPasses = 0;
    struct Case {
        std::vector<std::string> server;
        bool deleted;
    };
    const Case cases[] = {{{}, true}, {{"--slow", "DELE=4"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deleted ? "a server that answers" : "a server that answers late");
        Start(c.server);
        WriteFileBytes(root / "in/a.txt", "stored story");
        const std::size_t before = StatusLines(context.log).size();
        auto service = FolderService();
        // The round that reads it; then the close begins, and the poll after brings its story.
        PollQuietly(*service, 1);
        const std::uint64_t slept = clock.SleptMs();
        service->Input()->FinishBy(platform::Clock().MonotonicMs() + 1000);
        EXPECT_EQ(Poll(*service), "stored story");
        EXPECT_EQ(clock.SleptMs(), slept) << "no pacing at the close";
        service->Input()->Stop();
        EXPECT_EQ(OnServer("a.txt"), !c.deleted);
        const std::vector<std::string> lines = StatusLines(context.log);
        const std::string left = "1 file left on ftp://127.0.0.1:" + std::to_string(server->Port()) +
                                 "/in|halvor|****| for the next start: their stories are stored";
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
                  c.deleted ? std::vector<std::string>{} : std::vector<std::string>{left});
        std::filesystem::remove(root / "in/a.txt");
        CloseFtpClientPool();
    }
}

} // namespace
