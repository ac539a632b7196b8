// Start-up of the main dialog in a fresh base folder: settings, marker, wire file and services.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "capture/ComWireService.h"
#include "parsers/APService.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "platform/HostName.h"
#include "platform/NativePath.h"
#include "support/PseudoTerminal.h"
#include "support/RecordingView.h"
#include "support/StationFixture.h"
#include "support/StatusLines.h"
#include "support/TempDir.h"
#include "wirefile/WireBytes.h"
#include "wirefile/WireFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <cstdlib>
#include <string>
#include <utility>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace wirebytes;

constexpr std::size_t kFrames = kNewStoreFrames;
constexpr std::size_t kSlots = kNewStoreSlots;

// Remembers the modal questions and the service list, and answers the lock dialog as told.
class StartupView : public testsupport::RecordingView {
public:
    int RunLockCountdown(int seconds) override {
        lockCountdowns.push_back(seconds);
        return lockAnswer;
    }
    void AddServiceLine(const std::string& text, int itemData) override { serviceLines.emplace_back(text, itemData); }
    void SelectServiceLine(int lineIndex) override { selectedLine = lineIndex; }
    void ShowSplash(const std::string& product, const std::string& version, int milliseconds) override {
        splashes.push_back(product + "|" + version + "|" + std::to_string(milliseconds));
    }
    void SetTrayModes(int iconMode, int taskbarMode) override { trayModes = {iconMode, taskbarMode}; }

    int lockAnswer = CHalvor32Dlg::IDOK;
    std::vector<int> lockCountdowns;
    std::vector<std::pair<std::string, int>> serviceLines;
    int selectedLine = -1;
    std::vector<std::string> splashes;
    std::pair<int, int> trayModes{-1, -1};
};

class StartupTest : public ::testing::Test {
protected:

    std::string DataPath() const { return dir / "WIRE.DAT"; }
    std::string IndexPath() const { return dir / "WIRE.IDX"; }
    std::string IniPath() const { return dir / "HALVFEED/HALVFEED.INI"; }
    std::string MarkerPath() const { return dir / "$inuse.dat"; }
    std::string BaseText() const { return dir.Path().substr(0, dir.Path().size() - 1) + "\\"; }

    // The settings file: the store's keys, then `more` lines (CR LF added) in [Halvor32].
    void WriteIni(const std::string& more = "", const std::string& sections = "") const {
        std::string text = "[Halvor32]\r\nWireFile=" + DataPath() + "\r\nStoryCount=" + std::to_string(kSlots) + "\r\n";
        text += more + sections;
        testsupport::WriteFileBytes(IniPath(), text);
    }
    // A new store; `indexSlots` other than kSlots gives an index of the wrong size.
    void MakeStore(std::size_t indexSlots = kSlots) const { WriteNewStore(DataPath(), IndexPath(), kFrames, indexSlots); }

    int Start(std::vector<const char*> words = {"NoSplash"}) {
        words.insert(words.begin(), "halvor32");
        dlg = std::make_unique<CHalvor32Dlg>(view);
        return g_theApp.InitInstance(static_cast<int>(words.size()), words.data(), *dlg, [](CHalvor32Dlg&) {});
    }

    std::vector<std::string> Status() const { return testsupport::StatusLines(*dlg); }
    bool HasStatus(const std::string& text) const { return testsupport::HasStatusLine(*dlg, text); }
    std::string Box(int id) const { return view.Box(id); }
    std::string Ini() const { return testsupport::ReadFileBytes(IniPath()); }
    bool IniHas(const std::string& line) const { return Ini().find("\r\n" + line + "\r\n") != std::string::npos; }
    bool MarkerReadOnly() const {
        auto info = platform::StatPath(MarkerPath());
        return info && info->isReadOnly;
    }
    void MarkerLeftByAnotherCopy() const {
        testsupport::WriteFileBytes(MarkerPath(), "");
        platform::SetReadOnly(MarkerPath(), true);
    }

    testsupport::TempDir dir;
    testsupport::ScopedBaseFolder baseFolder{dir.Path()};  // outlives the dialog
    StartupView view;
    std::unique_ptr<CHalvor32Dlg> dlg;
};

TEST_F(StartupTest, FirstStartTakesTheMarkerValidatesTheStoreAndStartsTheTimer) {
    MakeStore();
    WriteIni();
    EXPECT_EQ(Start(), 0);

    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->IsTimerRunning());
    EXPECT_TRUE(MarkerReadOnly());
    EXPECT_TRUE(view.lockCountdowns.empty());
    EXPECT_TRUE(dlg->WireFile().IsOpen());
    EXPECT_EQ(dlg->Startup().m_strBaseDir, BaseText());
    EXPECT_EQ(dlg->Startup().m_strIniPath, BaseText() + "HALVFEED\\HALVFEED.INI");
    EXPECT_EQ(Status(), (std::vector<std::string>{"Starting Halvor32", "Validated Index for " + DataPath(),
                                                  "Unable to initialize alarm. Invalid COM port."}));
    EXPECT_NE(view.statusText.find("Invalid COM port."), std::string::npos);  // flushed
    EXPECT_EQ(Box(1000), "Version 12.568");
    EXPECT_EQ(Box(1016), "No");
    EXPECT_EQ(Box(1010), "0");
    EXPECT_EQ(Box(1011), "1");
    EXPECT_EQ(Box(1014), "1");
    EXPECT_TRUE(view.splashes.empty());  // NoSplash
    EXPECT_EQ(view.trayModes, std::make_pair(2, 3));
    EXPECT_EQ(view.selectedLine, -1);  // no service, no line to select
}

TEST_F(StartupTest, ATmpDirThatCannotHoldTheTemporaryFolderIsNamedAtTheStart) {
    MakeStore();
    WriteIni();
    const char* old = std::getenv("TMPDIR");
    const std::string previous = old != nullptr ? old : "";
    ::setenv("TMPDIR", (dir / "no-tmp").c_str(), 1);
    EXPECT_EQ(Start(), 0);
    if (old != nullptr)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(HasStatus("ERROR: No temporary folder can be made in " + dir / "no-tmp/" +
                          " ($TMPDIR, else /tmp): No such file or directory. Files on FTP servers cannot be read or "
                          "written until one can."))
        << testsupport::StatusLines(*dlg).size();
    EXPECT_FALSE(dlg->IsEnded());
}

TEST_F(StartupTest, StartRemovesWhatAKilledSettingsWriterLeft) {
    MakeStore();
    WriteIni();
    const std::string leftover = dir / "HALVFEED/.HALVFEED.INI.99999999-1.tmp";
    testsupport::WriteFileBytes(leftover, "[Halvor32]\r\nhalf a fi");
    EXPECT_EQ(Start(), 0);
    EXPECT_FALSE(platform::PathExists(leftover));
    EXPECT_TRUE(IniHas("MaxFifoBuffers=100"));
}

TEST_F(StartupTest, StartRemovesTheAudioCopiesAKilledStationLeftInTheAudioPath) {
    MakeStore();
    platform::MakeDirectory(dir / "in");
    platform::MakeDirectory(dir / "Audio");
    WriteIni("Service1=127," + dir / "in\r\n", "[Service1]\r\nAudio Path=" + dir / "Audio\r\n");
    // Process ids above the kernel's limit have never run; init is always there.
    const std::string dead = ".0412.mp3.99999999-1.tmp";
    const std::vector<std::string> kept = {".0412.mp3.1-1.tmp", "0412.mp3", "notes.99999999-1.tmp"};
    for (const std::string& name : kept)
        testsupport::WriteFileBytes(dir / ("Audio/" + name), "audio");
    testsupport::WriteFileBytes(dir / ("Audio/" + dead), "half a cop");
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(platform::ListDirectory(dir / "Audio"), kept);
}

TEST_F(StartupTest, SplashShowsForThreeSecondsWithoutNoSplash) {
    MakeStore();
    WriteIni();
    Start({});
    EXPECT_EQ(view.splashes, std::vector<std::string>{"Halvorfeed|Version 12.568|3000"});
}

TEST_F(StartupTest, MarkerCases) {
    enum class Before { Missing, InUse };
    struct Case {
        const char* name;
        Before before;
        std::vector<const char*> words;
        int lockAnswer;
        bool countdown;
        bool ended;
        bool readOnlyAfter;
    };
    const Case cases[] = {
        {"first start", Before::Missing, {"NoSplash"}, CHalvor32Dlg::IDOK, false, false, true},
        {"in use, countdown runs out", Before::InUse, {"NoSplash"}, CHalvor32Dlg::IDOK, true, false, true},
        {"in use, Exit", Before::InUse, {"NoSplash"}, CHalvor32Dlg::IDCANCEL, true, true, true},
        {"in use, NoLockWait", Before::InUse, {"nolockwait", "NoSplash"}, CHalvor32Dlg::IDCANCEL, false, false, true},
        {"in use, DeleteOneInUse", Before::InUse, {"DELETEONEINUSE"}, CHalvor32Dlg::IDCANCEL, false, false, true},
        {"missing, DeleteOneInUse", Before::Missing, {"DeleteOneInUse"}, CHalvor32Dlg::IDCANCEL, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir base;
        platform::SetBaseFolder(base.Path());
        platform::MakeDirectory(base / "HALVFEED");
        WriteNewStore(base / "WIRE.DAT", base / "WIRE.IDX");
        testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI",
                                    "[Halvor32]\r\nWireFile=" + (base / "WIRE.DAT") + "\r\nStoryCount=8\r\n");
        if (c.before == Before::InUse) {
            testsupport::WriteFileBytes(base / "$inuse.dat", "");
            platform::SetReadOnly(base / "$inuse.dat", true);
        }
        view = StartupView{};
        view.lockAnswer = c.lockAnswer;

        EXPECT_EQ(Start(c.words), c.ended ? 1 : 0);
        EXPECT_EQ(view.lockCountdowns, c.countdown ? std::vector<int>{60} : std::vector<int>{});
        EXPECT_EQ(dlg->IsEnded(), c.ended);
        EXPECT_EQ(dlg->IsTimerRunning(), !c.ended);
        // Exit in the lock dialog leaves the store alone.
        EXPECT_EQ(dlg->WireFile().IsOpen(), !c.ended);
        EXPECT_EQ(HasStatus("Validated Index for " + (base / "WIRE.DAT")), !c.ended);
        auto marker = platform::StatPath(base / "$inuse.dat");
        ASSERT_TRUE(marker.has_value());
        EXPECT_EQ(marker->isReadOnly, c.readOnlyAfter);
        if (c.ended) {
            EXPECT_EQ(dlg->DialogResult(), CHalvor32Dlg::IDCANCEL);
        }
        dlg.reset();
    }
}

// The id of a process that ran on this computer and ended.
long EndedProcessId() {
    char program[] = "/bin/true";
    char* const args[] = {program, nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, program, nullptr, nullptr, args, environ) != 0)
        return 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

// A marker left by a station that was killed here names a process that no longer runs: it is
// taken at once, with a line that says so. Anything less certain waits as before.
TEST_F(StartupTest, AMarkerWhoseProcessNoLongerRunsHereIsTakenWithoutTheCountdown) {
    const std::string host = platform::HostName().value_or("");
    ASSERT_FALSE(host.empty());
    const long ended = EndedProcessId();
    ASSERT_GT(ended, 0);
    const std::string ours = std::to_string(::getpid());
    const struct {
        const char* name;
        std::string marker;
        bool countdown;
    } cases[] = {
        {"ended here", std::to_string(ended) + " " + host + "\n", false},
        {"ended here, no line end", std::to_string(ended) + " " + host, false},
        {"runs here", ours + " " + host + "\n", true},
        {"on another computer", std::to_string(ended) + " " + host + "-other\n", true},
        {"written without the computer's name", std::to_string(ended) + "\n", true},
        {"empty", "", true},
    };
    MakeStore();
    WriteIni();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::SetReadOnly(MarkerPath(), false);
        testsupport::WriteFileBytes(MarkerPath(), c.marker);
        platform::SetReadOnly(MarkerPath(), true);
        view = StartupView{};
        EXPECT_EQ(Start(), 0);
        EXPECT_EQ(view.lockCountdowns, c.countdown ? std::vector<int>{60} : std::vector<int>{});
        const std::string taken = "The marker " + MarkerPath() + " names process " + std::to_string(ended) +
                                  ", which no longer runs on this computer: it is taken without the countdown";
        EXPECT_EQ(HasStatus(taken), !c.countdown);
        EXPECT_TRUE(MarkerReadOnly());
        // Taken, it names this station; waited for, it names the one it named.
        EXPECT_EQ(testsupport::ReadFileBytes(MarkerPath()), c.countdown ? c.marker : ours + " " + host + "\n");
        dlg.reset();
    }
}

TEST_F(StartupTest, DeleteOneInUseStillReleasesTheMarkerAtTheExit) {
    MakeStore();
    WriteIni();
    MarkerLeftByAnotherCopy();
    Start({"DeleteOneInUse", "NoSplash"});
    ASSERT_TRUE(MarkerReadOnly());
    dlg->CloseDown();
    EXPECT_FALSE(MarkerReadOnly());
}

TEST_F(StartupTest, MarkerThatCannotBeCreatedEndsStartUpWithAMessageAndALoggedLine) {
    MakeStore();
    WriteIni("Log=Yes\r\n");
    const std::string marker = MarkerPath();
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Open && path == marker ? EACCES : 0;
    });
    EXPECT_EQ(Start(), 1);

    const std::string text = "!!! ERROR! Unable to find or create " + MarkerPath() + ".";
    EXPECT_EQ(view.messageBoxes, std::vector<std::string>{text});
    EXPECT_EQ(Status().back(), text);
    EXPECT_EQ(dlg->DialogResult(), CHalvor32Dlg::IDCANCEL);
    EXPECT_FALSE(dlg->WireFile().IsOpen());
    EXPECT_FALSE(dlg->IsTimerRunning());
    const auto logs = platform::ListDirectory(dir / "HALVFEED/LOG");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(testsupport::ReadFileBytes(dir / ("HALVFEED/LOG/" + logs[0])).find(text + "\r\n"), std::string::npos);
}

TEST_F(StartupTest, WrongSizeIndexIsRebuiltAndCapturingGoesOn) {
    MakeStore(5);
    WriteIni();
    EXPECT_EQ(Start(), 0);

    const std::vector<std::string> lines = Status();
    const std::vector<std::string> expected{
        "Starting Halvor32",
        "CheckIndex Failed: Incorrect index file size file: " + IndexPath() + " Size: 190 Expected Size: 304",
        "Rebuilding index for " + DataPath(), "Index Rebuild for " + DataPath() + " complete"};
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4), expected);
    EXPECT_EQ(testsupport::ReadFileBytes(IndexPath()).size(), kSlots * kEntry);
    EXPECT_TRUE(dlg->WireFile().IsOpen());
    EXPECT_EQ(Box(1016), "Yes");
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(MarkerReadOnly());
}

TEST_F(StartupTest, IndexThatCannotBeRecreatedLeavesTheStoreClosedAndCapturingGoesOn) {
    MakeStore(5);
    WriteIni();
    const std::string index = IndexPath();
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Open && path == index ? EACCES : 0;
    });
    EXPECT_EQ(Start(), 0);

    const std::vector<std::string> lines = Status();
    const std::vector<std::string> expected{"Rebuilding index for " + DataPath(),
                                            "Unable to rebuild index for " + DataPath()};
    EXPECT_TRUE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end());
    EXPECT_FALSE(HasStatus("Index Rebuild for " + DataPath() + " complete"));
    EXPECT_EQ(Box(1016), "Yes");
    EXPECT_FALSE(dlg->WireFile().IsOpen());  // every story meets a closed store
    EXPECT_FALSE(dlg->IsEnded());
    EXPECT_TRUE(dlg->IsTimerRunning());
    EXPECT_TRUE(MarkerReadOnly());
}

TEST_F(StartupTest, StoreThatCannotBeReadEndsStartUpFatallyAndReleasesTheMarker) {
    // The rebuild writes nothing over frames it could not read, so the index still fails its check.
    testsupport::WriteFileBytes(DataPath(), std::string(kFrames * kFrame, '\0'));
    testsupport::WriteFileBytes(IndexPath(), std::string(3 * kEntry, '@'));
    WriteIni();
    const std::string data = DataPath();
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Read && path == data ? EIO : 0;
    });
    EXPECT_EQ(Start(), 1);

    EXPECT_EQ(Status().back(), "Incorrect index rebuild for " + DataPath());
    ASSERT_EQ(view.messageBoxes.size(), 1u);
    EXPECT_EQ(view.messageBoxes[0], "Fatal Error:\nWe can't rebuild the index file.\nHalvor will now close.\n"
                                    "Please call Kestravon for help.");
    EXPECT_EQ(view.captions[0], "Fatal Error");
    EXPECT_FALSE(MarkerReadOnly());
    EXPECT_TRUE(platform::PathExists(MarkerPath()));
    EXPECT_EQ(dlg->DialogResult(), CHalvor32Dlg::IDCANCEL);
    EXPECT_FALSE(dlg->IsTimerRunning());
}

TEST_F(StartupTest, MissingWireFileIsReportedAndCapturingGoesOnWithTheStoreClosed) {
    WriteIni();
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(HasStatus("Cannot initialize " + DataPath()));
    EXPECT_FALSE(dlg->WireFile().IsOpen());
    EXPECT_TRUE(dlg->IsTimerRunning());
}

TEST_F(StartupTest, EmptyWireFileSettingGivesThePlainTextsAndItsReasonOnALineOfItsOwn) {
    testsupport::WriteFileBytes(IniPath(), "[Halvor32]\r\nWireFile=\r\n");
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(view.messageBoxes, std::vector<std::string>{"Cannot open "});
    const std::vector<std::string> lines = Status();
    const std::vector<std::string> expected{"Cannot initialize ", "No wire file: [Halvor32] WireFile is empty"};
    EXPECT_TRUE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end());
    EXPECT_FALSE(dlg->WireFile().IsOpen());
    EXPECT_TRUE(dlg->IsTimerRunning());
}

TEST_F(StartupTest, ABaseFolderWithoutHalvfeedGetsItWithItsSettingsFile) {
    platform::RemoveFile(IniPath());
    ASSERT_TRUE(std::filesystem::remove(dir / "HALVFEED"));
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(IniHas("MaxFifoBuffers=100"));
    EXPECT_TRUE(MarkerReadOnly());
}

TEST_F(StartupTest, AWireFileThatCannotBeOpenedSaysWhereItIsWhyAndHowToMakeIt) {
    const std::string missingNative = dir / "C/W/WIRX.DAT";
    struct Case {
        const char* name;
        std::string wireFile;
        int openError;  // made to fail with this, where the file is there
        std::string reason;
    };
    const Case cases[] = {
        {"not there", "C:\\W\\WIRX.DAT", 0,
         "Cannot open the wire file " + missingNative +
             ": No such file or directory. Make it with: halvor32-mkwire " + missingNative + " 4096 " +
             std::to_string(kSlots)},
        {"refused", DataPath(), EACCES, "Cannot open the wire file " + DataPath() + ": Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeStore();
        testsupport::WriteFileBytes(IniPath(), "[Halvor32]\r\nWireFile=" + c.wireFile + "\r\nStoryCount=" +
                                                   std::to_string(kSlots) + "\r\n");
        platform::RemoveFile(MarkerPath());
        const std::string data = DataPath();
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Open && path == data ? c.openError : 0;
        });
        EXPECT_EQ(Start(), 0);
        const std::vector<std::string> lines = Status();
        const std::vector<std::string> expected{"Cannot initialize " + c.wireFile, c.reason};
        EXPECT_TRUE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end());
        EXPECT_FALSE(dlg->WireFile().IsOpen());
        EXPECT_TRUE(dlg->IsTimerRunning());
        dlg.reset();
    }
}

TEST_F(StartupTest, AStoreAnotherStationHoldsIsNamedWithThatStationsProcessAndLeftAlone) {
    MakeStore();
    WriteIni();
    // This station marks the folder as in use with its own process id and the computer's name.
    ASSERT_EQ(Start(), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(MarkerPath()),
              std::to_string(::getpid()) + " " + platform::HostName().value_or("") + "\n");
    dlg->CloseDown();
    dlg.reset();

    // Another station holds the store; the marker has its process id or none.
    for (const std::string& marker : {std::string("4242\n"), std::string()}) {
        SCOPED_TRACE(marker);
        RecordingLog otherLog;
        CWireFile other(otherLog, nullptr);
        ASSERT_TRUE(other.Open(DataPath(), false, kSlots));
        ASSERT_TRUE(other.CheckIndex());
        const std::string index = testsupport::ReadFileBytes(IndexPath());
        platform::SetReadOnly(MarkerPath(), false);
        testsupport::WriteFileBytes(MarkerPath(), marker);
        platform::SetReadOnly(MarkerPath(), true);

        EXPECT_EQ(Start(), 0);
        EXPECT_TRUE(HasStatus("CheckIndex Failed: Can't open index file " + IndexPath()));
        EXPECT_TRUE(HasStatus("The wire file " + DataPath() + " is in use by another station" +
                              (marker.empty() ? std::string() : std::string(" (process 4242)")) +
                              ": this station leaves it closed"));
        // No rebuild of an index that is not broken: it is only someone else's.
        EXPECT_FALSE(HasStatus("Rebuilding index for " + DataPath()));
        EXPECT_FALSE(dlg->WireFile().IsOpen());
        EXPECT_TRUE(dlg->IsTimerRunning());
        EXPECT_EQ(testsupport::ReadFileBytes(IndexPath()), index);
        dlg.reset();
    }
}

TEST_F(StartupTest, DirectlyReadKeysAreNormalisedAndClamped) {
    MakeStore();
    WriteIni("Minimize To System Tray=True\r\nFileServiceDelay=0\r\nMinimum delay between RSS reads in seconds=5\r\n"
             "MaxFifoBuffers=007\r\nService1=0,1,9600,N,8,1\r\nService3=0,1,9600,N,8,1\r\n"
             "Port Echo Service=250\r\n",
             "[KickOff]\r\nDelay-In-Seconds=10\r\nTimeout-In-Seconds=20\r\n"
             "[Halvor]\r\nFilter Limit Extensions=True\r\n"
             "[Categories]\r\nInclude Categories=\"  Sports,Weather  \"\r\nExclude Categories=a,,b\r\n"
             "[ComPorts]\r\nCOM1=" + (dir / "no-such-port") + "\r\n");
    Start();

    EXPECT_FALSE(dlg->MinimizeToTray());  // only Yes and on count
    EXPECT_TRUE(IniHas("Minimize To System Tray=No"));
    EXPECT_EQ(view.trayModes, std::make_pair(1, 0));
    EXPECT_EQ(dlg->Settings().m_bFilterLimitExtensions, 1);
    EXPECT_TRUE(IniHas("Filter Limit Extensions=Yes"));
    EXPECT_EQ(dlg->Startup().m_nFileServiceTicks, 4u);
    EXPECT_TRUE(IniHas("FileServiceDelay=1"));
    EXPECT_EQ(dlg->Settings().m_nMinRssDelayMs, 10000);
    EXPECT_TRUE(IniHas("Minimum delay between RSS reads in seconds=5"));
    EXPECT_EQ(dlg->Startup().m_nMaxFifoBuffers, 7);
    EXPECT_TRUE(IniHas("MaxFifoBuffers=7"));
    EXPECT_EQ(dlg->Watchdog().m_nKickTimeout, 50);
    EXPECT_TRUE(IniHas("Timeout-In-Seconds=20"));
    EXPECT_EQ(dlg->Startup().m_IncludeCategories, (std::vector<std::string>{"Sports", "Weather"}));
    EXPECT_TRUE(IniHas("Include Categories=Sports,Weather"));
    EXPECT_EQ(dlg->Startup().m_ExcludeCategories, (std::vector<std::string>{"a", ",b"}));
    // 250 selects slot 100, which is empty; service 1 does not echo.
    EXPECT_EQ(static_cast<CComWireService*>(dlg->Service(0))->m_bPortEcho, 0);
    EXPECT_TRUE(IniHas("Port Echo Service=250"));
}

TEST_F(StartupTest, PortEchoServiceBelowOneSelectsTheFirstService) {
    MakeStore();
    WriteIni("FileServiceDelay=90\r\nService1=0,1,9600,N,8,1\r\nPort Echo Service= 0\r\nPort Echo Filename= E:\\echo.txt \r\n",
             "[ComPorts]\r\nCOM1=" + (dir / "no-such-port") + "\r\n");
    Start();
    EXPECT_EQ(static_cast<CComWireService*>(dlg->Service(0))->m_bPortEcho, 1);
    EXPECT_EQ(dlg->Settings().m_strPortEchoFilename, "E:\\echo.txt");
    EXPECT_EQ(dlg->Startup().m_nFileServiceTicks, 59u * 4);
    EXPECT_TRUE(IniHas("FileServiceDelay=59"));
}

// A zero byte ends a service value as the system reads it: the lines show what comes before it.
TEST_F(StartupTest, ServiceValueWithAZeroByteIsShownUpToIt) {
    MakeStore();
    WriteIni(std::string("Service3=4,/srv/wire\0/in\r\n", 25));
    Start();
    EXPECT_TRUE(HasStatus("Initializing Service3  4,/srv/wire"));
    EXPECT_EQ(view.serviceLines, (std::vector<std::pair<std::string, int>>{{"4,/srv/wire", 2}}));
    for (const std::string& line : Status())
        EXPECT_EQ(line.find('\0'), std::string::npos);
}

TEST_F(StartupTest, FactoryFillsSlotsListAndStatusFromTheServiceValues) {
    testsupport::PseudoTerminal pty;
    MakeStore();
    WriteIni("Service1=0,1,9600,N,8,1\r\n"
             "Service2=Sports\r\n"
             "Service5=110,1,9600,N,8,1\r\n"
             "Service7=0,HTTPS://feeds.example.com/wire,reporter,se,cret\r\n",
             "[ComPorts]\r\nCOM1=" + pty.SlavePath() + "\r\n");
    Start();

    auto* ap = dynamic_cast<CAPService*>(dlg->Service(0));
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ap->m_nServiceNumber, 1);
    EXPECT_EQ(ap->m_nWireType, 0);
    EXPECT_TRUE(ap->IsInputOpen());
    EXPECT_EQ(dlg->Service(1), nullptr);  // a word where the wire type belongs is refused
    EXPECT_EQ(dlg->Service(4), nullptr);
    ASSERT_NE(dlg->Service(6), nullptr);
    EXPECT_EQ(dlg->Service(6)->m_nServiceNumber, 7);

    const std::string hidden = "0,HTTPS://feeds.example.com/wire";
    EXPECT_EQ(view.serviceLines,
              (std::vector<std::pair<std::string, int>>{
                  {"0,1,9600,N,8,1", 0}, {"Sports", 1}, {"110,1,9600,N,8,1", 4}, {hidden, 6}}));
    EXPECT_EQ(view.selectedLine, 0);
    const std::vector<std::string> lines = Status();
    const std::vector<std::string> expected{
        "Initializing Service1  0,1,9600,N,8,1",
        "Initializing Service2  Sports",
        "Invalid INI setting: Service2=Sports (the wire type is not a number)",
        "Initializing Service5  110,1,9600,N,8,1",
        "Wire service for Service5  110,1,9600,N,8,1 not supported",
        "Initializing Service7  " + hidden,
    };
    EXPECT_TRUE(std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end());
    EXPECT_EQ(view.messageBoxes, std::vector<std::string>{"Invalid INI setting: Sports"});
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("reporter"), std::string::npos) << line;
}

// The station has a hundred service lines; those past them are named in one line, not dropped
// without a word. Empty ones are no service lines, and other keys are no service lines at all.
TEST_F(StartupTest, ServiceLinesPastTheHundredthAreSaidInOneLine) {
    MakeStore();
    WriteIni("Service100=0,/wire/100\r\nService101=0,/wire/101\r\nservice0250=0,/wire/250\r\nService300=\r\n"
             "Service99999999999=0,/wire/big\r\nServiceX=0,/wire/x\r\nService0=0,/wire/0\r\n");
    EXPECT_EQ(Start(), 0);
    ASSERT_NE(dlg->Service(99), nullptr);
    const std::vector<std::string> lines = Status();
    const std::string past = "Service101 and 2 more service lines are ignored: service lines end at Service100";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), past), 1) << testing::PrintToString(lines);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("ignored") != std::string::npos; }),
              1);

    WriteIni("Service1=0,/wire/1\r\nService101=0,/wire/101\r\n");
    EXPECT_EQ(Start({"NoSplash", "NoLockWait"}), 0);
    EXPECT_TRUE(HasStatus("Service101 is ignored: service lines end at Service100"));
}

TEST_F(StartupTest, ServiceSectionKeysFillThePipelineMembers) {
    MakeStore();
    testsupport::WriteFileBytes(dir / "HALVFEED/$config.kv", "c a = Affiliates\r\np f = Flash\r\nc?q\r\nz x = nothing\r\n");
    WriteIni("Service2=0,/wire/in\r\n",
             "[Service2]\r\nForced Category=bz\r\nMax Idle Time In Minutes=2\r\nSend Good Stories Via Postie=on\r\n"
             "Write Stories To Files Add Zolt Header=Yes\r\nDelete 80 Characters In Story=Yes\r\n");
    Start();

    CWireService* service = dlg->Service(1);
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->m_cForcedCategory, 'b');
    EXPECT_EQ(service->m_cForcedPriority, 0);
    EXPECT_EQ(service->m_nMaxIdleMs, 120000);
    EXPECT_EQ(service->m_bMailGoodStories, 1);
    EXPECT_EQ(service->m_strIdleEmailTo, service->m_strFilteredStoriesEmailTo);
    EXPECT_EQ(service->m_bDelete80, 1);
    EXPECT_EQ(service->m_bCategoryInPath, 1);
    EXPECT_EQ(service->m_nMaxLinesInIdx, 10000);
    EXPECT_EQ(service->m_strStoriesPath, "C:\\StoriesToFilesPath");
    EXPECT_EQ(service->m_strCategoryNames[0], "Affiliates");
    EXPECT_EQ(service->m_strPriorityNames['f' - 'a'], "Flash");
    EXPECT_EQ(service->m_strCategoryNames['q' - 'a'], "");
    EXPECT_TRUE(IniHas("Forced Priority="));
}

// A description longer than the file's read buffer stays with its letter: no piece of it can
// pose as a line for another letter.
TEST_F(StartupTest, ALongDescriptionDescribesOnlyItsOwnLetter) {
    MakeStore();
    const std::string description = "= " + std::string(19994, 'x') + "c?q = posing";
    testsupport::WriteFileBytes(dir / "HALVFEED/$config.kv", "c a " + description + "\r\np f = Flash\r\n");
    WriteIni("Service2=0,/wire/in\r\n", "[Service2]\r\nWrite Stories To Files Add Zolt Header=Yes\r\n");
    Start();

    CWireService* service = dlg->Service(1);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->m_strCategoryNames[0] == description.substr(2));
    EXPECT_EQ(service->m_strCategoryNames['q' - 'a'], "");
    EXPECT_EQ(service->m_strPriorityNames['f' - 'a'], "Flash");
}

TEST_F(StartupTest, AlarmPortOpensOrIsReportedAndTxt2ComReportsItsPort) {
    testsupport::PseudoTerminal pty;
    testsupport::PseudoTerminal textLine;
    struct Case {
        std::string settings;
        bool alarmEnabled;
        bool txt2ComEnabled;
        std::vector<std::string> lines;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"AlarmPort=2\r\n", true, false, {}, {}},
        {"AlarmPort=3\r\n", false, false, {"Unable to initialize alarm. Creation failed."}, {}},
        {"AlarmPort=13\r\n", false, false, {"Unable to initialize alarm. Invalid COM port."}, {}},
        {"AlarmPort=2\r\ntxt2COMEnabled=TRUE\r\ntxt2COMPort=COM4,4,9600,N,8,1\r\n", true, true, {}, {}},
        {"AlarmPort=2\r\ntxt2COMEnabled=yes\r\ntxt2COMPort=COM3,3,9600,N,8,1\r\n", true, false,
         {"Unable to Initialize port for TXT2COM"}, {}},
        {"AlarmPort=2\r\ntxt2COMEnabled=on\r\ntxt2COMPort=COM4,4,9600,N,8\r\n", true, false,
         {"Unable to Initialize port for TXT2COM"}, {"Invalid INI setting: COM4,4,9600,N,8"}},
        {"AlarmPort=2\r\ntxt2COMEnabled=TRUE\r\ntxt2COMPort=COM3,3,9600,N,8,1\r\n", true, false,
         {"Unable to Initialize port for TXT2COM"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        MakeStore();
        WriteIni(c.settings, "[ComPorts]\r\nCOM2=" + pty.SlavePath() + "\r\nCOM3=" + (dir / "no-such-port") +
                                 "\r\nCOM4=" + textLine.SlavePath() + "\r\n");
        platform::RemoveFile(MarkerPath());
        view.messageBoxes.clear();
        Start();
        EXPECT_EQ(dlg->AlarmEnabled(), c.alarmEnabled);
        EXPECT_EQ(dlg->Alarm().IsEnabled(), c.alarmEnabled);
        EXPECT_EQ(dlg->Startup().m_bTxt2ComEnabled, c.txt2ComEnabled);
        std::vector<std::string> lines = Status();
        lines.erase(lines.begin(), lines.begin() + 2);  // "Starting", "Validated Index"
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(view.messageBoxes, c.boxes);
        dlg.reset();  // frees the ports for the next case
    }
    EXPECT_TRUE(IniHas("txt2COMEnabled=Yes"));
    EXPECT_TRUE(IniHas("txt2COMPort=COM3,3,9600,N,8,1"));
}

TEST_F(StartupTest, CommandLineWordsInAnyCaseAmongTheFirstNineArguments) {
    struct Case {
        std::vector<const char*> argv;
        std::uint8_t easyExit, noLockWait, deleteOneInUse, noSplash;
    };
    const Case cases[] = {
        {{"h", "easyexit", "NOSPLASH"}, 1, 0, 0, 1},
        {{"h", "NoLockWait", "deleteoneinuse", "other"}, 0, 1, 1, 0},
        {{"h", "1", "2", "3", "4", "5", "6", "7", "8", "EasyExit", "NoSplash"}, 1, 0, 0, 0},
        {{"h", "EasyExits", "No Splash"}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        g_theApp.m_bEasyExit = g_theApp.m_bNoSplash = g_theApp.m_bNoLockWait = g_theApp.m_bDeleteOneInUse = 1;
        g_theApp.ReadCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        EXPECT_EQ(g_theApp.m_bEasyExit, c.easyExit);
        EXPECT_EQ(g_theApp.m_bNoLockWait, c.noLockWait);
        EXPECT_EQ(g_theApp.m_bDeleteOneInUse, c.deleteOneInUse);
        EXPECT_EQ(g_theApp.m_bNoSplash, c.noSplash);
    }
}

} // namespace

TEST_F(StartupTest, ServiceLinesAndAHeartbeatThatCannotWorkSaySoWithoutAPassword) {
    MakeStore();
    const std::string longFolder = "4,/srv/" + std::string(400, 'a');
    WriteIni("Service1=4,ftp://wire:s3cret@127.0.0.1:2121/in/\r\nService2=" + longFolder + "\r\n",
             "[HeartBeat]\r\nEnable=Yes\r\nFilename=" + dir.Path() + "\r\n");
    Start();

    // Cut to what the value may hold, the folder would be another one.
    EXPECT_EQ(view.messageBoxes, (std::vector<std::string>{"Invalid URL ftp://127.0.0.1:2121/in/.",
                                                           "Invalid INI setting: " + longFolder.substr(0, 379)}));
    const std::vector<std::string> lines = Status();
    EXPECT_TRUE(HasStatus("Initializing Service1  4,ftp://127.0.0.1:2121/in/"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Heartbeat file " + dir.Path() + " could not be written"), 1);
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

    // The spell ends with the first heartbeat written, and the next failure starts another.
    dlg->m_strHeartBeatFile = dir / "hb.txt";
    dlg->AddStatusLine("one");
    dlg->FlushStatusLog();
    dlg->m_strHeartBeatFile = dir.Path();
    for (const char* text : {"two", "three"}) {
        dlg->AddStatusLine(text);
        dlg->FlushStatusLog();
    }
    const std::vector<std::string> after = Status();
    EXPECT_EQ(std::count(after.begin(), after.end(), "Heartbeat file " + dir.Path() + " could not be written"), 2);
}
