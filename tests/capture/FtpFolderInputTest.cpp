// A watched folder on a real FTP server (pyftpdlib on loopback), paced by a clock that skips its
// sleeps.
#include "access/FtpClientPool.h"
#include "capture/ComWireService.h"
#include "capture/FolderInput.h"
#include "capture/FtpFolderAccess.h"
#include "platform/Clock.h"
#include "support/FolderPolls.h"
#include "support/FolderWorkerState.h"
#include "support/FtpPool.h"
#include "support/ServerProcess.h"
#include "support/ServerRecords.h"
#include "support/ServiceContext.h"
#include "support/SkipClock.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::OffTheMinute;
using testsupport::Poll;
using testsupport::PollQuietly;
using testsupport::ReadBlock;
using testsupport::ReadFileBytes;
using testsupport::ScanTwiceFiles;
using testsupport::StatusLines;
using testsupport::WriteServedFile;

// Now, kept off the whole minute as served files are.
std::filesystem::file_time_type Now() { return OffTheMinute(std::filesystem::file_time_type::clock::now()); }

// A service of type 4 whose input is the folder "in" of the loopback server at `port`, as halvor;
// `more` follows the URL. Its stories end where its blocks do.
std::unique_ptr<CComWireService> FtpFolderService(testsupport::ServiceContext& context, int port,
                                                  const std::string& more = "") {
    auto service = std::make_unique<CComWireService>(context);
    service->ConfigureInput("4,ftp://127.0.0.1:" + std::to_string(port) + "/in|halvor|s3cret|" + more, 100);
    service->SetEndMarkers(nullptr, nullptr, nullptr, true);
    return service;
}

// pyftpdlib over `root` for halvor, with `options`.
std::unique_ptr<testsupport::ServerProcess> FtpServer(const std::string& root, const std::vector<std::string>& options) {
    std::vector<std::string> args{root, "halvor", "s3cret"};
    args.insert(args.end(), options.begin(), options.end());
    return std::make_unique<testsupport::ServerProcess>("ftp_server.py", args);
}

class FtpFolderInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.IsReady());
        std::filesystem::create_directory(root / "in");
        context.settings.m_nScanTwiceMinPasses = 2;
        context.settings.m_nFolderDelayTicks = 1;
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    std::unique_ptr<CComWireService> FolderService(bool scanTwice) {
        return FtpFolderService(context, server.Port(), scanTwice ? ",ScanTwice" : "");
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
        for (const tagSCAN_TWICE_FILES& entry : ScanTwiceFiles(service))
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
    WriteServedFile(root / "in/new.txt", "newer story");
    WriteServedFile(root / "in/old.txt", "older story");
    WriteServedFile(root / "in/song.mp3", "audio");
    // Within the last months, so the listing gives the minute and not only the day.
    const auto now = Now();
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
    WriteServedFile(root / "in/$HalvorScanTwice.dat", "later.txt,1700000000,5,1,7\n");
    WriteServedFile(root / "in/later.txt", "later");
    auto restarted = FolderService(true);
    EXPECT_EQ(ReadBlock(*restarted), "");
    const std::vector<tagSCAN_TWICE_FILES>& files = ScanTwiceFiles(*restarted);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].strName, "later.txt");
}

TEST_F(FtpFolderInputTest, AFileStaysOnTheServerUntilEveryStoryOfItsBlockIsKept) {
    context.settings.m_nScanTwiceMinPasses = 0;
    WriteServedFile(root / "in/a.txt", "oneNNNNtwoNNNNthreeNNNN\r\n");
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
    WriteServedFile(root / "in/a.txt", "oneNNNNtwoNNNN");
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
    const auto now = Now();
    WriteServedFile(root / "in/1.txt", "one");
    WriteServedFile(root / "in/2.txt", "two");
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
    WriteServedFile(root / "in/3.txt", "three");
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
        WriteServedFile(root / ("in/" + name), "story");
    WriteServedFile(root / "in/victim.txt", "victim");
    std::filesystem::last_write_time(root / "in/victim.txt", Now() - std::chrono::hours(1));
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
        WriteServedFile(root / ("in/" + name), text);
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
        WriteServedFile(root / "in/song.txt", c.story);
        WriteServedFile(root / "in/plain.txt", "<Item/> OriginalFileName=\"nowhere.wav\"");
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(ReadBlock(*service), "");
        // The audio comes while both story files are one scan short of being taken.
        WriteServedFile(audio, "ID3");
        // The scan that takes the plain one comes a poll before its block.
        EXPECT_EQ(ReadBlock(*service), "");
        EXPECT_EQ(Passes(*service, "song.txt"), 1);
        EXPECT_EQ(ReadBlock(*service), "<Item/> OriginalFileName=\"nowhere.wav\"");
        EXPECT_EQ(Passes(*service, "song.txt"), 2);
        // Still being written.
        WriteServedFile(audio, "ID3 and more");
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
    WriteServedFile(root / "in/a.txt", "first\r\nNNNN\r\nsecond, begun");
    auto service = NnnnService(false);
    PollQuietly(*service, 1);
    EXPECT_EQ(Poll(*service), "first\r\nNNNN");
    std::filesystem::rename(root / "in", root / "away");
    PollQuietly(*service, 3);
    std::filesystem::rename(root / "away", root / "in");
    WriteServedFile(root / "in/b.txt", " and ended\r\nNNNN\r\n");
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
// MDTM tells them apart, and the new one is read, not deleted unread (once the listing can tell
// it from a file written after that read: a minute after it was first listed).
TEST_F(FtpFolderInputTest, AFileReplacedBySameSizedOneBetweenItsDownloadAndItsDeleteIsReadToo) {
    context.settings.m_nScanTwiceMinPasses = 0;
    // Both in one minute, which is all the listing shows.
    const auto hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const std::filesystem::file_time_type then(
        std::chrono::floor<std::chrono::minutes>(hourAgo.time_since_epoch()) + std::chrono::seconds(10));
    WriteServedFile(root / "in/a.txt", "story one\r\n");
    std::filesystem::last_write_time(root / "in/a.txt", then);
    auto service = FolderService(false);
    // The round that reads it; its block comes with the next poll, and the file goes after it.
    PollQuietly(*service, 1);
    WriteServedFile(root / "in/a.txt", "story two\r\n");
    std::filesystem::last_write_time(root / "in/a.txt", then + std::chrono::seconds(5));
    EXPECT_EQ(Poll(*service), "story one\r\n");
    std::optional<std::string> second;
    for (int i = 0; i < 60 && !second; ++i)
        second = Poll(*service);
    EXPECT_EQ(second, "story two\r\n");
    PollQuietly(*service, 2);
    EXPECT_FALSE(std::filesystem::exists(root / "in/a.txt"));
}

// A scripted server records every command: with the folder's default settings a file is taken
// by the listing after its passes, and an idle folder costs one listing an idle wait and nothing
// else.
class FtpFolderCommandsTest : public ::testing::Test {
protected:
    void Start(const std::string& content, const std::vector<std::string>& options = {}) {
        WriteServedFile(dir / "content", content);
        // The file's MDTM time is its listed minute and 7 seconds.
        std::vector<std::string> arguments{Record(), "--content", dir / "content", "--reply",
                                           "MDTM=213 " + ListedTime("%Y%m%d%H%M") + "07"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        server = std::make_unique<testsupport::ServerProcess>("ftp_scripted.py", arguments);
        ASSERT_TRUE(server->IsReady());
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }
    std::string Record() const { return dir / "record"; }
    // The scripted file's time, yesterday's minute, in a strftime format.
    std::string ListedTime(const char* format) const {
        const std::time_t listed = (std::time(nullptr) - 86400) / 60 * 60;
        std::tm fields{};
        gmtime_r(&listed, &fields);
        char text[32];
        std::strftime(text, sizeof text, format, &fields);
        return text;
    }
    // The server's one file, a.txt, is its own listing line: its size is the line's length.
    std::string OwnListingLine() const {
        auto listingLine = [this](std::size_t size) {
            return "-rw-r--r-- 1 owner group " + std::to_string(size) + " " + ListedTime("%b %d %H:%M") + " a.txt\r\n";
        };
        std::size_t size = 10;
        while (listingLine(size).size() != size)
            ++size;
        return listingLine(size);
    }
    std::unique_ptr<CComWireService> Service(bool scanTwice) {
        return FtpFolderService(context, server->Port(), scanTwice ? ",ScanTwice" : "");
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

TEST_F(FtpFolderCommandsTest, AnIdleFolderCostsOneListingAnIdleWait) {
    Start("");
    auto service = Service(true);
    // Looked at by the first poll, then once each idle wait of 20 polls is over.
    PollQuietly(*service, 20);
    EXPECT_EQ(Sent("LIST"), 1);
    PollQuietly(*service, 1);
    EXPECT_EQ(Sent("LIST"), 2);
    PollQuietly(*service, 20);
    EXPECT_EQ(Sent("LIST"), 3);
    for (const char* verb : {"RETR", "STOR", "DELE", "SIZE", "NOOP"})
        EXPECT_EQ(Sent(verb), 0) << verb;
}

TEST_F(FtpFolderCommandsTest, WithTheDefaultSettingsAFileIsTakenByTheListingAfterItsPasses) {
    ASSERT_EQ(context.settings.m_nScanTwiceMinPasses, 20);
    const std::string line = OwnListingLine();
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
        testsupport::CloseFtpClientPool();
    }
}

// A server without MDTM shows only the minute: a file is downloaded once it has been listed for
// more than a minute, so a file of the same size written after the download lists another minute.
// It is read once, and MDTM is asked once.
TEST_F(FtpFolderCommandsTest, WithoutMdtmAFileIsReadOnceItsFirstMinuteIsOverAndOnlyOnce) {
    context.settings.m_nScanTwiceMinPasses = 0;
    context.settings.m_nFolderDelayTicks = 1;
    const std::string line = OwnListingLine();
    Start(line, {"--reply", "MDTM=502 not here"});
    auto service = Service(false);
    const std::uint64_t firstRound = clock.MonotonicMs();
    std::vector<std::string> blocks;
    std::uint64_t readAfterMs = 0;
    for (int poll = 0; poll < 80 && Sent("DELE") == 0; ++poll) {
        const std::string block = ReadBlock(*service);
        if (!block.empty()) {
            blocks.push_back(block);
            readAfterMs = clock.MonotonicMs() - firstRound;
        }
    }
    EXPECT_EQ(blocks, std::vector<std::string>{line});
    EXPECT_GT(readAfterMs, 60000u);
    EXPECT_EQ(Sent("RETR"), 1);
    EXPECT_EQ(Sent("DELE"), 1);
    EXPECT_EQ(Sent("MDTM"), 1) << "asked once: the server does not do it";
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{});
}

// A skip clock that an FTP server's clock follows: every skip goes to a file the server reads.
class SharedSkipClock : public testsupport::SkipClock {
public:
    explicit SharedSkipClock(std::string path) : m_path(std::move(path)) { Share(); }
    void SleepMs(std::uint32_t ms) override {
        SkipClock::SleepMs(ms);
        Share();
    }
    void SkipShared(std::uint64_t ms) {
        Skip(ms);
        Share();
    }

private:
    void Share() {
        std::lock_guard lock(m_Lock);
        WriteServedFile(m_path + ".new", std::to_string(SkippedMs()));
        std::filesystem::rename(m_path + ".new", m_path);
    }

    std::mutex m_Lock;
    std::string m_path;
};

// A folder on pyftpdlib whose clock is the test's, with a record of every command it got.
class FtpFolderTimesTest : public ::testing::Test {
protected:
    void SetUp() override {
        context.settings.m_nScanTwiceMinPasses = 2;
        context.settings.m_nFolderDelayTicks = 1;
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    // The watched folder "in" and the replacements' folder "next" empty, the record gone, and the
    // clock 5 seconds into a minute.
    void Clear() {
        for (const char* folder : {"in", "next"}) {
            std::filesystem::remove_all(root / folder);
            std::filesystem::create_directory(root / folder);
        }
        std::filesystem::remove(Record());
        const std::time_t now = clock.Now();
        clock.SkipShared(static_cast<std::uint64_t>((65 - now % 60) % 60) * 1000);
    }
    // A file of the folder (or of "next"), written now by the server's clock.
    void Write(const std::string& path, const std::string& bytes) {
        WriteServedFile(root / path, bytes);
        const timespec times[2] = {{clock.Now(), 0}, {clock.Now(), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root / path).c_str(), times, 0), 0);
    }
    void Start(std::vector<std::string> options) {
        options.insert(options.begin(), {"--clock", dir / "clock", "--record", Record()});
        server = FtpServer(root.Path(), options);
        ASSERT_TRUE(server->IsReady());
    }
    std::unique_ptr<CComWireService> FolderService() { return FtpFolderService(context, server->Port()); }
    // A service whose first round listed the files 1.txt, 2.txt and 3.txt ("story 1.txt", ...)
    // just over a minute ago.
    std::unique_ptr<CComWireService> ThreeFilesListedAMinuteAgo() {
        Clear();
        for (const std::string name : {"1.txt", "2.txt", "3.txt"})
            Write("in/" + name, "story " + name);
        Start({});
        auto service = FolderService();
        EXPECT_EQ(ReadBlock(*service), "");
        clock.SkipShared(61000);
        return service;
    }
    std::string Record() const { return dir / "record"; }
    std::string ShownFolder() const {
        return "ftp://127.0.0.1:" + std::to_string(server->Port()) + "/in|halvor|****|";
    }
    // How many commands the server got that `match`.
    long Sent(const std::function<bool(const std::string&)>& match) const {
        std::istringstream record(ReadFileBytes(Record()));
        long count = 0;
        for (std::string line; std::getline(record, line);)
            count += match(line) ? 1 : 0;
        return count;
    }
    long Sent(const std::string& verb) const {
        return Sent([&](const std::string& line) { return line.rfind(verb, 0) == 0; });
    }
    bool Empty(const char* folder) const { return std::filesystem::is_empty(root / folder); }
    // Polls until the folder and the replacements are gone, at most `polls` times, 4 seconds
    // apart besides the server's pacing: how often each story was read.
    std::map<std::string, int> ReadAll(CComWireService& service, int polls) {
        std::map<std::string, int> read;
        for (int poll = 0; poll < polls && !(Empty("in") && Empty("next")); ++poll) {
            const std::string block = ReadBlock(service);
            if (!block.empty())
                ++read[block];
            clock.SkipShared(4000);
        }
        return read;
    }

    testsupport::TempDir root;
    testsupport::TempDir dir;
    SharedSkipClock clock{dir / "clock"};
    platform::ScopedClock useClock{clock};
    std::unique_ptr<testsupport::ServerProcess> server;
    testsupport::ServiceContext context;
};

// A server's MDTM worth what it is, one row each. Four files of one story each are listed in one
// minute; three are replaced by another story of the same size in that minute, each at a moment of
// its way. No replacement is deleted unread: a file not replaced is stored once, a replacement
// once, and twice only where it came between the time asked and the download; every file goes.
// A server whose times fail a check is named in one line.
TEST_F(FtpFolderTimesTest, NoReplacementIsDeletedUnreadWhateverTheServerGivesForTimes) {
    const struct {
        const char* mdtm;
        const char* gave;  // the line's reason; null: no line
        std::vector<std::string> more;
    } rows[] = {
        {"none", nullptr, {}},
        {"minutes", "every file a time on a whole minute", {}},
        {"constant", "a file a time that does not match its listing", {}},
        {"constant-fraction", "a file a time that does not match its listing", {}},
        {"current", "one unchanged file a different time at each ask", {}},
        {"backwards", "a file a time that does not match its listing", {}},
        {"garbage", "an MDTM answer without a time", {}},
        {"exact", nullptr, {}},
        // Listings in the server's local time, UTC+5:45; MDTM in UTC.
        {"exact", nullptr, {"--listing-zone", "XST-05:45"}},
    };
    const struct {
        std::string name;
        const char* when;  // --replace's verb; null: never replaced
        int originals;     // stored
        int fewestReplacements;
        int mostReplacements;
    } files[] = {
        // The first file the station asks MDTM of: replaced between that and its download.
        {"a.txt", "MDTM", 0, 1, 2},
        // After the first listing, before its download.
        {"b.txt", "LIST", 0, 1, 1},
        // After its download.
        {"c.txt", "RETR", 1, 1, 1},
        {"d.txt", nullptr, 1, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.mdtm) + (row.more.empty() ? "" : ", listed in local time"));
        Clear();
        std::vector<std::string> options{"--mdtm", row.mdtm};
        options.insert(options.end(), row.more.begin(), row.more.end());
        for (const auto& file : files) {
            Write("in/" + file.name, "story " + file.name + " first\r\n");
            if (file.when != nullptr) {
                Write("next/" + file.name, "story " + file.name + " again\r\n");
                options.insert(options.end(), {"--replace", "in/" + file.name + "=" + file.when});
            }
        }
        Start(options);
        const std::size_t linesBefore = StatusLines(context.log).size();
        auto service = FolderService();
        const std::map<std::string, int> read = ReadAll(*service, 300);

        for (const auto& file : files) {
            SCOPED_TRACE(file.name);
            const auto count = [&](const char* which) {
                const auto found = read.find("story " + file.name + " " + which + "\r\n");
                return found == read.end() ? 0 : found->second;
            };
            EXPECT_EQ(count("first"), file.originals);
            EXPECT_GE(count("again"), file.fewestReplacements);
            EXPECT_LE(count("again"), file.mostReplacements);
        }
        EXPECT_TRUE(Empty("in")) << "every file goes";
        EXPECT_TRUE(Empty("next")) << "every replacement was made";
        const std::vector<std::string> lines = StatusLines(context.log);
        std::vector<std::string> expected;
        if (row.gave != nullptr)
            expected.push_back("FTP server 127.0.0.1:" + std::to_string(server->Port()) + " gave " + row.gave +
                               ": its file times (MDTM) are not used");
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end()), expected);
        service.reset();
        testsupport::CloseFtpClientPool();
    }
}

// A file listed for more than a minute before its download needs no MDTM, neither before the
// download nor at its delete, and the download lists nothing of its own: each file costs its
// download, the listing that looks at it again and its delete, besides the rounds.
TEST_F(FtpFolderTimesTest, AFileListedForMoreThanAMinuteCostsNoMdtmAndNoListingOfItsOwn) {
    auto service = ThreeFilesListedAMinuteAgo();
    const std::map<std::string, int> read = ReadAll(*service, 20);
    EXPECT_EQ(read, (std::map<std::string, int>{{"story 1.txt", 1}, {"story 2.txt", 1}, {"story 3.txt", 1}}));
    EXPECT_TRUE(Empty("in"));
    EXPECT_EQ(Sent("MDTM"), 0);
    EXPECT_EQ(Sent("RETR"), 3);
    EXPECT_EQ(Sent("DELE"), 3);
    EXPECT_EQ(Sent([](const std::string& line) { return line.rfind("LIST", 0) == 0 && line.ends_with(".txt"); }), 0);
}

// A folder whose oldest file ready to be read has waited more than 10 minutes falls behind: one
// line says so while it lasts.
TEST_F(FtpFolderTimesTest, AFolderWhoseReadyFileWaitedMoreThanTenMinutesIsNamedOnce) {
    auto service = ThreeFilesListedAMinuteAgo();
    // The third listing finds all three ready and takes the first.
    EXPECT_EQ(ReadBlock(*service), "");
    EXPECT_EQ(ReadBlock(*service), "");
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{});
    clock.SkipShared(CFolderBacklog::kBehindMs);
    EXPECT_EQ(ReadAll(*service, 20).size(), 3u);
    EXPECT_EQ(StatusLines(context.log),
              std::vector<std::string>{"Service0 falls behind on its folder " + ShownFolder() +
                                       ": its oldest file ready to be read has waited more than 10 minutes"});
}

} // namespace

// Servers that list or serve files as the station would rather they did not.
class FtpFolderOddServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(root / "in");
        context.settings.m_nScanTwiceMinPasses = 2;
        context.settings.m_nFolderDelayTicks = 1;
        testsupport::CloseFtpClientPool();
    }
    void TearDown() override { testsupport::CloseFtpClientPool(); }

    void Start(const std::vector<std::string>& options) {
        server = FtpServer(root.Path(), options);
        ASSERT_TRUE(server->IsReady());
    }
    std::unique_ptr<CComWireService> FolderService() { return FtpFolderService(context, server->Port()); }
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
    WriteServedFile(root / "in/one.txt", "first story");
    WriteServedFile(root / "in/two.txt", "second story");
    WriteServedFile(root / "in/empty.txt", "");
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 2, 12), (std::vector<std::string>{"first story", "second story"}));
    PollQuietly(*service, 4);
    for (const char* name : {"one.txt", "two.txt", "empty.txt"})
        EXPECT_FALSE(OnServer(name)) << name;
}

TEST_F(FtpFolderOddServerTest, ADownloadThatBringsMoreThanTheListedSizeIsCutAndTheFileReportedOnce) {
    Start({"--endless", "endless.txt"});
    WriteServedFile(root / "in/endless.txt", "12345");
    WriteServedFile(root / "in/good.txt", "good story");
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
        WriteServedFile(root / ("in/" + std::string(name)), std::string("story ") + name);
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 3, 16), (std::vector<std::string>{"story a.txt", "story b.txt", "story c.txt"}));
    EXPECT_EQ(LinesWith("../../etc/x skipped: name cannot be stored").size(), 1u);
}

// A listing line that names "." or ".." as a plain file names no file of the folder: neither is
// counted, asked for or fetched, and the folder's files are taken as ever.
TEST_F(FtpFolderOddServerTest, DotAndDotDotAreNoFileNamesWhateverTheListingSays) {
    Start({"--extra", ".", "--extra", ".."});
    for (const char* name : {"a.txt", "b.txt"})
        WriteServedFile(root / ("in/" + std::string(name)), std::string("story ") + name);
    auto service = FolderService();
    EXPECT_EQ(Stories(*service, 2, 16), (std::vector<std::string>{"story a.txt", "story b.txt"}));
    for (const tagSCAN_TWICE_FILES& entry : ScanTwiceFiles(*service))
        EXPECT_TRUE(entry.strName != "." && entry.strName != "..") << entry.strName;
    EXPECT_EQ(StatusLines(context.log), std::vector<std::string>{});
}

// A close that calls off a listing under way is no failure of the folder: no line says it is.
TEST_F(FtpFolderOddServerTest, AListingTheCloseCallsOffGivesNoLine) {
    Start({"--slow", "LIST=3"});
    WriteServedFile(root / "in/a.txt", "story");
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
        WriteServedFile(root / "in/a.txt", "stored story");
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
        testsupport::CloseFtpClientPool();
    }
}

} // namespace
