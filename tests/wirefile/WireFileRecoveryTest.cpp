// A wire store whose share goes away during a write: retries on the clock, the on-hold backup and
// the reopen dialog, with the share's loss made by the file fault seam.
#include "WireStoreFixture.h"
#include "app/HeadlessView.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "wirefile/OpenWireFileDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace wirebytes;
using platform::FileOp;

namespace {

// Stories 0 and 1, the break at 5, four index slots; the clock at 14:05:09 on 3 March 2026.
class WireRecoveryTest : public WireStoreTest {
protected:
    WireRecoveryTest() { WriteSmallStore(16); }

    std::string OnHold() const { return dir / "Kestravon/Wire/HalvFeed/OnHold/"; }
    std::uint64_t ElapsedMs() const { return clock.MonotonicMs() - startMs; }

    // The store's files fail every operation while `gone` says the share is away; the operations
    // that reach them are counted, and so are the attempts to make the on-hold folder.
    void ShareGoneWhile(std::function<bool()> gone) {
        fault.emplace([this, gone = std::move(gone)](FileOp op, const std::string& path) {
            if (op == FileOp::MakeDir && path == dir / "Kestravon/Wire/HalvFeed/OnHold")
                ++onHoldMade;
            const bool store = path == DataPath() || path == IndexPath();
            return store && op != FileOp::MakeDir && gone() ? EIO : 0;
        });
    }

    platform::ManualClock clock{platform::MakeLocalTime(2026, 3, 3, 14, 5, 9), 5000};
    platform::ScopedClock useClock{clock};
    const std::uint64_t startMs = clock.MonotonicMs();
    std::optional<platform::ScopedFileFault> fault;
    int onHoldMade = 0;
};

TEST_F(WireRecoveryTest, ShareGoneForAMinuteTheStoryIsWrittenWholeAtItsFramesAfterBackupAndReopen) {
    ASSERT_TRUE(OpenAndCheck(4));
    ASSERT_EQ(store.GetWritePos(), 5);
    const std::string before = Data();
    const std::string indexBefore = Index();
    const StoryFrames story = MakeStory(2, 5, StoryText(600), "Two");
    ShareGoneWhile([this] { return ElapsedMs() < 60000; });

    ASSERT_TRUE(Append(story));
    // Six waits of ten seconds, then the share was back.
    EXPECT_EQ(ElapsedMs(), 60000u);
    const std::string data = Data();
    EXPECT_EQ(data.substr(5 * kFrame, kFrame), FromFrame(story.header));
    for (std::size_t i = 0; i < story.text.size(); ++i) {
        std::string expected = FromFrame(story.text[i]);
        if (i + 1 == story.text.size())
            expected.back() = '\0';
        EXPECT_EQ(data.substr((6 + i) * kFrame, kFrame), expected) << i;
    }
    EXPECT_EQ(data.substr(9 * kFrame, kFrame), FromFrame(story.breakFrame));
    EXPECT_EQ(store.GetNextStoryNumber(), 3);
    EXPECT_EQ(store.GetWritePos(), 9);
    EXPECT_EQ(DecodeHeader(IndexSlot(Index(), 1)).number, 2);

    // The backup holds the store as it was when the share came back, named by that moment.
    EXPECT_EQ(onHoldMade, 1);
    EXPECT_EQ(testsupport::ReadFileBytes(OnHold() + "Wirefile_BACKUP_03-03-2026_14-06-09.dat"), before);
    EXPECT_EQ(testsupport::ReadFileBytes(OnHold() + "Wirefile_BACKUP_03-03-2026_14-06-09.IDX"), indexBefore);

    const std::vector<std::string> lines = log.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "ERROR! Unknown error writing the wire file. Write aborted.");
    EXPECT_TRUE(log.Has("ERROR! Error writing the wire file. File is not open. Trying to open the wire file."));
    EXPECT_TRUE(log.Has("Validated Index for the wire file " + DataPath()));
    EXPECT_EQ(view.Box(1016), "No");

    // Numbers go on from there, and a fresh look at the store agrees.
    ASSERT_TRUE(Append(MakeStory(3, 9, "three", "Three")));
    EXPECT_EQ(store.GetNextStoryNumber(), 4);
    store.CloseIndexFile();
    ExpectFreshLook(4, 11, false);
}

TEST_F(WireRecoveryTest, ShareGoneForGoodTheFlushGivesUpAfterSixtyAttemptsAndOneBackup) {
    ASSERT_TRUE(OpenAndCheck(4));
    ShareGoneWhile([] { return true; });

    EXPECT_FALSE(Append(MakeStory(2, 5, StoryText(600))));
    EXPECT_EQ(ElapsedMs(), 600000u);
    EXPECT_EQ(onHoldMade, 1);
    EXPECT_TRUE(platform::ListDirectory(OnHold()).empty());  // the copies could not read the store
    EXPECT_EQ(log.Lines().back(), "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.");
    // Eleven reopen attempts, from attempt 50 on.
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cannot initialize the wire file " + DataPath()), 11);
    EXPECT_EQ(store.GetNextStoryNumber(), 2);
    EXPECT_EQ(store.GetWritePos(), 5);
    EXPECT_FALSE(store.IsDataFileOpen());
    EXPECT_TRUE(store.IsOpen());

    // The next story's flush finds the share back and reopens the store.
    fault.reset();
    ASSERT_TRUE(Append(MakeStory(2, 5, "again", "Again")));
    EXPECT_EQ(DecodeHeader(IndexSlot(Index(), 1)).slug, "Again");
}

TEST_F(WireRecoveryTest, TwoFailuresInTheSameSecondMakeOneBackup) {
    ASSERT_TRUE(OpenAndCheck(4));
    const std::string before = Data();
    const std::string indexBefore = Index();
    // Each story's first write fails; the file can be reached all along.
    int writes = 0;
    ShareGoneWhile([] { return false; });
    fault.reset();
    fault.emplace([&](FileOp op, const std::string& path) { return op == FileOp::Write && path == DataPath() && ++writes % 2 == 1 ? EIO : 0; });

    ASSERT_TRUE(Append(MakeStory(2, 5, "two", "Two")));
    ASSERT_TRUE(Append(MakeStory(3, 7, "three", "Three")));
    EXPECT_EQ(ElapsedMs(), 0u);
    EXPECT_EQ(store.GetNextStoryNumber(), 4);
    // Named as the example has it; the second copy found the first and left it, without a word.
    EXPECT_EQ(platform::ListDirectory(OnHold()), (std::vector<std::string>{"Wirefile_BACKUP_03-03-2026_14-05-09.dat",
                                                                           "Wirefile_BACKUP_03-03-2026_14-05-09.IDX"}));
    EXPECT_EQ(testsupport::ReadFileBytes(OnHold() + "Wirefile_BACKUP_03-03-2026_14-05-09.dat"), before);
    EXPECT_EQ(testsupport::ReadFileBytes(OnHold() + "Wirefile_BACKUP_03-03-2026_14-05-09.IDX"), indexBefore);
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("BACKUP"), std::string::npos) << line;
}

TEST_F(WireRecoveryTest, ARebuildInTheReopenLeavesTheCachedStoryAlone) {
    ASSERT_TRUE(OpenAndCheck(4));
    const StoryFrames story = MakeStory(2, 5, StoryText(300), "Two");
    // While the share is away the index goes and the break is lost: the reopen must rebuild, and
    // its new break lands where the story is to go.
    bool damaged = false;
    fault.emplace([&](FileOp op, const std::string& path) {
        if (op == FileOp::Write && path == DataPath() && !damaged) {
            damaged = true;
            std::filesystem::remove(IndexPath());
            std::string data = testsupport::ReadFileBytes(DataPath());
            data.replace(5 * kFrame, kFrame, std::string(kFrame, '\0'));
            testsupport::WriteFileBytes(DataPath(), data);
            return EIO;
        }
        return 0;
    });

    ASSERT_TRUE(Append(story));
    EXPECT_TRUE(log.Has("Rebuilding index for the wire file " + DataPath()));
    EXPECT_EQ(view.Box(1016), "Yes");
    const std::string data = Data();
    EXPECT_EQ(data.substr(5 * kFrame, kFrame), FromFrame(story.header));
    EXPECT_EQ(DecodeFrame(data, 8).type, 4);
    EXPECT_EQ(store.GetNextStoryNumber(), 3);
    store.CloseIndexFile();
    ExpectFreshLook(3, 8, false);
}

// A full disk: every write fails at once while the file can be reached and reopens without fault.
TEST_F(WireRecoveryTest, FullDiskAttemptsKeepTheRetrySpacingAndSayEachThingOnce) {
    ASSERT_TRUE(OpenAndCheck(4));
    std::vector<std::uint64_t> writesAtMs;
    fault.emplace([&](FileOp op, const std::string& path) {
        if (op != FileOp::Write || path != DataPath())
            return 0;
        writesAtMs.push_back(ElapsedMs());
        return ENOSPC;
    });

    EXPECT_FALSE(Append(MakeStory(2, 5, StoryText(600))));
    // The write of each of the sixty attempts: the second right after the first reopen, then ten
    // seconds apart; the last attempt's reopen, ten seconds on, is where it gives up.
    ASSERT_EQ(writesAtMs.size(), 60u);
    EXPECT_EQ(writesAtMs[0], 0u);
    EXPECT_EQ(writesAtMs[1], 0u);
    for (std::size_t i = 2; i < writesAtMs.size(); ++i)
        EXPECT_EQ(writesAtMs[i] - writesAtMs[i - 1], 10000u) << i;
    EXPECT_EQ(ElapsedMs(), 590000u);

    // Each attempt's reopen says how it went; everything else is said once.
    const std::vector<std::string> lines = log.Lines();
    const std::string validated = "Validated Index for the wire file " + DataPath();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), validated), 60);
    std::vector<std::string> others;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(others), [&](const std::string& l) { return l != validated; });
    EXPECT_EQ(others, (std::vector<std::string>{
                          "ERROR! Unknown error writing the wire file. Write aborted.",
                          "ERROR! Error writing the wire file. File is not open. Trying to open the wire file.",
                          "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted."}));
    EXPECT_EQ(store.GetNextStoryNumber(), 2);
    EXPECT_EQ(store.GetWritePos(), 5);
}

// A story across the end of the file: its first part went in over the break, then the disk was
// full. Every reopen's check fails and its rebuild cannot write a break, so the retries give up with
// the data file open and the index closed. The next story checks and rebuilds the index first,
// leaves the cut story out of it, and is indexed itself.
TEST_F(WireRecoveryTest, AfterRetriesGiveUpTheNextStoryRebuildsTheIndexAndIsIndexed) {
    WriteStoreWithBreakAt(16, 13);
    ASSERT_TRUE(OpenAndCheck(4));
    const StoryFrames cut = MakeStory(2, 13, StoryText(4 * 253), "Cut");  // frames 13, 14, 15, 0, 1, break 2
    int writes = 0;
    fault.emplace([&](FileOp op, const std::string& path) {
        return op == FileOp::Write && path == DataPath() && ++writes > 1 ? ENOSPC : 0;
    });
    EXPECT_FALSE(Append(cut));
    EXPECT_EQ(DecodeHeaderFrame(Data(), 13).slug, "Cut");
    EXPECT_TRUE(store.IsDataFileOpen());
    EXPECT_TRUE(log.Has("Incorrect index rebuild for the wire file " + DataPath()));
    EXPECT_EQ(log.Lines().back(), "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.");

    fault.reset();
    log.m_StatusLines.fill({});
    ASSERT_TRUE(Append(MakeStory(2, 13, "after", "After")));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"CheckIndex Failed: Couldn't find a break after the top index in file: " + IndexPath(),
                                                     "Rebuilding index for the wire file " + DataPath(),
                                                     "Index Rebuild for the wire file " + DataPath() + " complete"}));
    const std::string index = Index();
    EXPECT_EQ(index, Joined(Slots(4, {{3, Entry(1, 12)}, {2, Entry(2, 13, "After")}})));
    EXPECT_EQ(DecodeFrame(Data(), 15).type, 4);
    EXPECT_EQ(store.GetNextStoryNumber(), 3);
    EXPECT_EQ(store.GetWritePos(), 15);

    store.CloseIndexFile();
    ExpectFreshLook(3, 15, false);
}

// A view whose close request comes at a given moment of the clock.
class ClosingView : public testsupport::RecordingView {
public:
    bool CloseRequested() const override { return platform::Clock().MonotonicMs() >= closeAtMs; }
    std::uint64_t closeAtMs = std::numeric_limits<std::uint64_t>::max();
};

TEST_F(WireRecoveryTest, ACloseRequestInTheWaitsEndsTheFlushAtOnce) {
    ClosingView closing;
    RecordingLog closingLog;
    CWireFile wire(closingLog, &closing);
    ASSERT_TRUE(wire.Open(DataPath(), false, 4) && wire.CheckIndex());
    ShareGoneWhile([] { return true; });
    closing.closeAtMs = startMs + 25000;

    const StoryFrames story = MakeStory(2, 5, "two");
    EXPECT_FALSE(wire.AppendStory(story.header, story.text, story.breakFrame));
    // Within the wait it came in, not ten minutes on.
    EXPECT_EQ(ElapsedMs(), 25000u);
    EXPECT_EQ(closingLog.Lines().back(), "ERROR! Unknown error writing the wire file. The station is closing. Write aborted.");
    EXPECT_EQ(onHoldMade, 0);
    EXPECT_EQ(wire.GetNextStoryNumber(), 2);
}

// ---- The reopen dialog

TEST_F(WireRecoveryTest, KeepTryingDialogCountsDownFromTenAfterEachAttemptUntilTheFileOpens) {
    // Never checked and the data file closed, as a store whose share went at start-up.
    int opens = 0;
    fault.emplace([&](FileOp op, const std::string& path) {
        return op == FileOp::Open && path == DataPath() && ElapsedMs() < 25000 && ++opens > 0 ? EIO : 0;
    });
    EXPECT_FALSE(store.Open(DataPath(), false, 4));
    COpenWireFileDlg dialog(log, &view);
    dialog.m_pWireFile = &store;
    std::vector<std::string> shown;
    bool goesOn = true;
    for (int tick = 0; goesOn && tick < 1000; ++tick) {
        goesOn = dialog.OnTimer();
        if (tick % 10 == 0)
            shown.push_back(dialog.TryAgainText() + " " + dialog.TryingForText());
        clock.Advance(100);
    }
    EXPECT_FALSE(goesOn);
    EXPECT_TRUE(store.IsDataFileOpen());
    EXPECT_TRUE(store.IsOpen());
    std::vector<std::string> expected;
    for (int second = 0; second <= 30; ++second)
        expected.push_back("Trying again in " + std::to_string(10 - second % 10) + " seconds. So far we have been trying for " +
                           std::to_string(second) + " seconds.");
    EXPECT_EQ(shown, expected);
    // Attempts at 0, 10 and 20 seconds failed; the one at 30 opened the file.
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Cannot initialize the wire file " + DataPath()), 3);
    EXPECT_TRUE(log.Has("Validated Index for the wire file " + DataPath()));
}

TEST_F(WireRecoveryTest, OneAttemptDialogEndsAfterItsFirstTickEitherWay) {
    for (bool opens : {false, true}) {
        SCOPED_TRACE(opens);
        fault.emplace([&](FileOp op, const std::string& path) { return op == FileOp::Open && path == DataPath() ? EIO : 0; });
        EXPECT_FALSE(store.Open(DataPath(), false, 4));
        if (opens)
            fault.reset();
        COpenWireFileDlg dialog(log, &view);
        dialog.m_pWireFile = &store;
        dialog.m_bKeepTrying = 0;
        EXPECT_FALSE(dialog.OnTimer());
        EXPECT_EQ(store.IsDataFileOpen(), opens);
        store.CloseIndexFile();
    }
}

TEST_F(WireRecoveryTest, HeadlessViewKeepsTryingAndPrintsTheTextsAtMostEveryTenSeconds) {
    const std::string errPath = dir / "stderr.txt";
    std::FILE* err = std::fopen(errPath.c_str(), "w");
    ASSERT_NE(err, nullptr);
    app::HeadlessView headless(nullptr, err, err);
    RecordingLog headlessLog;
    CWireFile wire(headlessLog, &headless);
    fault.emplace([&](FileOp op, const std::string& path) {
        return op == FileOp::Open && path == DataPath() && ElapsedMs() < 35000 ? EIO : 0;
    });
    EXPECT_FALSE(wire.Open(DataPath(), false, 4));
    wire.RunReopenDialog(true);
    EXPECT_TRUE(wire.IsDataFileOpen());
    EXPECT_EQ(ElapsedMs(), 40000u);

    std::fclose(err);
    const std::string printed = testsupport::ReadFileBytes(errPath);
    std::string expected;
    for (int second : {0, 10, 20, 30, 40})
        expected += "Reopening WireFile: Trying again in 10 seconds. So far we have been trying for " + std::to_string(second) +
                    " seconds.\n";
    EXPECT_EQ(printed, expected);
}

} // namespace
