/*
 * Exercises CWireFile, a ring of 256-byte frames in a data file with a fixed-size index of 38-byte
 * entries beside it. Tests build files with the wirebytes writers, then open a store and call
 * CheckIndex, which finds the top story and locks the index, or RebuildIndex, which walks the
 * frames, writes a fresh index and leaves it unlocked until the next check. After that come frame
 * reads and writes through block caches and AppendStory. ScopedFileFault either counts each file
 * operation or fails it with an errno. Tests that make a flush retry install a ManualClock first.
 */
#include "WireStoreFixture.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "wirefile/WireCounters.h"

#include <cerrno>
#include <gtest/gtest.h>

using namespace wirebytes;
using platform::FileOp;
using platform::ScopedFileFault;

namespace {

// Counts the operations on one file, failing none.
struct OpCounter {
    // The callback sees every file operation; it counts only those whose native path equals the
    // one given, by the FileOp's integer value, and returns 0 so nothing fails.
    explicit OpCounter(std::string path)
        : fault([this, p = std::move(path)](FileOp op, const std::string& native) {
              if (native == p)
                  ++counts[static_cast<int>(op)];
              return 0;
          }) {}
    int operator[](FileOp op) const { return counts[static_cast<int>(op)]; }
    int counts[8] = {};
    // Declared after counts, so the counts are zero before the fault can call back; the counting
    // lasts as long as the OpCounter.
    ScopedFileFault fault;
};

// True only when a second handle can open the index read-write yet cannot take the exclusive lock,
// so a missing index or one nobody holds both give false.
bool IndexIsLockedByAnother(const std::string& path) {
    platform::File other;
    return other.Open(path, platform::File::ReadWrite) && !other.TryLockExclusive();
}

// ---- Open

TEST_F(WireStoreTest, OpenRefusesWhatCannotHoldAStore) {
    // Sixteen zero frames at the data path, so the story-count cases reach a file big enough for a
    // store.
    WriteData({}, 16);
    struct Case {
        std::string path;
        int storyCount;
        bool showError;
        std::string expected;  // status line and message box; empty: box only when shown
    };
    const std::string tiny = dir / "tiny.dat";
    // 511 bytes is one short of two frames (512), the least that holds a header and its break.
    testsupport::WriteFileBytes(tiny, std::string(511, '\0'));
    // A 256-character title makes a path that cannot be split into folder and name.
    const std::string longTitle = dir.Path() + std::string(256, 't') + ".dat";
    // Its index would be the data file itself, which the rebuild would empty.
    const std::string selfIndexed = dir / "wire.idx";
    // Sixteen zero frames, so only the name makes this open fail.
    testsupport::WriteFileBytes(selfIndexed, std::string(16 * kFrame, '\0'));
    const Case cases[] = {
        {tiny, 4, true, "Cannot open " + tiny + ": the wire file holds 511 bytes, too few for a story and its break"},
        {DataPath(), 0, true, "Cannot open " + DataPath() + ": StoryCount 0 is outside 1 to 65535"},
        {DataPath(), 65536, false, "Cannot open " + DataPath() + ": StoryCount 65536 is outside 1 to 65535"},
        {longTitle, 4, true, "Cannot open " + longTitle + ": the path cannot be split into folder and name"},
        {selfIndexed, 4, true, "Cannot open " + selfIndexed + ": its index would be the wire file itself"},
        {dir / "missing.dat", 4, true, ""},
        {dir / "missing.dat", 4, false, ""},
    };
    for (const Case& c : cases) {
        RecordingLog caseLog;
        testsupport::RecordingView caseView;
        CWireFile wire(caseLog, &caseView);
        EXPECT_FALSE(wire.Open(c.path, c.showError, c.storyCount)) << c.path;
        // The missing-file cases log a line whose wording is not checked here.
        if (!c.expected.empty()) {
            EXPECT_TRUE(caseLog.Has(c.expected)) << c.expected;
        }
        std::vector<std::string> boxes;
        // Only a call with showError puts up a box; for a missing file it reads "Cannot open" and
        // the path.
        if (c.showError)
            boxes.push_back(c.expected.empty() ? "Cannot open " + c.path : c.expected);
        EXPECT_EQ(caseView.messageBoxes, boxes);
        // A refused open leaves the store closed in every case.
        EXPECT_FALSE(wire.IsOpen());
    }
}

// The frame count is the length divided by 256, rounded down and capped at 65536: 65536*256+100
// gives 65536, 70000 frames also give 65536, 1000 bytes give 3 and 512 give 2.
TEST_F(WireStoreTest, FrameCountIsWholeFramesUpTo65536) {
    struct Case {
        std::int64_t bytes;
        std::uint32_t frames;
    };
    for (const Case c : {Case{65536LL * 256 + 100, 65536}, Case{70000LL * 256, 65536}, Case{1000, 3}, Case{512, 2}}) {
        platform::File f;
        // Each case truncates the data file and sets its length before the same store opens it
        // again.
        ASSERT_TRUE(f.Open(DataPath(), platform::File::ReadWrite | platform::File::Create | platform::File::Truncate));
        ASSERT_TRUE(f.SetLength(c.bytes));
        ASSERT_TRUE(store.Open(DataPath(), false, 4));
        EXPECT_EQ(store.GetFrameCount(), c.frames) << c.bytes;
    }
}

TEST_F(WireStoreTest, IndexPathKeepsTheDataPathsFolderAndTitleWithUpperCaseIDX) {
    ASSERT_TRUE(platform::MakeDirectory(dir / "News"));
    // Maps drive W to the temporary folder, so a drive-letter path with backslashes reaches the
    // files written below.
    platform::SetDriveFolder('W', dir.Path());
    WriteSmallStore();
    testsupport::WriteFileBytes(dir / "News/feed.wire", Data());
    testsupport::WriteFileBytes(dir / "News/feed.IDX", Index());

    EXPECT_TRUE(store.Open("W:\\News\\feed.wire", true, 4));
    // The index name keeps the path as given and swaps only the extension for upper-case IDX.
    EXPECT_EQ(store.GetIndexFileName(), "W:\\News\\feed.IDX");
    EXPECT_TRUE(store.CheckIndex());
    // Drops the mapping so no later test finds a drive W.
    platform::SetDriveFolder('W', "");
}

// ---- CheckIndex

TEST_F(WireStoreTest, CheckFindsTheNewestStoryAndPutsTheWritePositionOnItsBreak) {
    // Story 0 at frame 0 and story 1 at frame 2, with the break at frame 5; slot 3 holds story 0
    // and slot 2 holds story 1, as new stories fill slots downwards.
    WriteSmallStore();
    ASSERT_TRUE(OpenAndCheck(4));
    EXPECT_TRUE(store.IsOpen());
    EXPECT_EQ(store.GetTopSlot(), 2);
    EXPECT_EQ(store.GetNextStoryNumber(), 2);
    EXPECT_EQ(store.GetWritePos(), 5);
    // Both positions sit on the break, and the next story number is the break's number, 2.
    EXPECT_EQ(store.GetReadPos(), 5);
    // Others may read the index, but no second station may hold it for writing.
    EXPECT_TRUE(IndexIsLockedByAnother(IndexPath()));
    RecordingLog otherLog;
    CWireFile other(otherLog, nullptr);
    // Opening the data file succeeds for a second station; only its check fails, because it cannot
    // open the index the first one locked.
    EXPECT_TRUE(other.Open(DataPath(), false, 4));
    EXPECT_FALSE(other.CheckIndex());
    EXPECT_TRUE(otherLog.Has("CheckIndex Failed: Can't open index file " + IndexPath()));
}

TEST_F(WireStoreTest, TheLowestOfSlotsHoldingTheNewestNumberIsTheTop) {
    WriteSmallStore();
    // Story 1, the newest, sits in slots 7 and 3; story 0 in slot 5 lies between them and is
    // older.
    WriteIndex(Slots(8, {{7, Entry(1, 2, "One")}, {5, Entry(0, 0, "Zero")}, {3, Entry(1, 2, "One")}}));
    ASSERT_TRUE(OpenAndCheck(8));
    EXPECT_EQ(store.GetTopSlot(), 3);
}

TEST_F(WireStoreTest, CheckFollowsTheTopStoryAcrossTheEndOfTheFile) {
    // Story 0xFFFF runs from frame 6 over 7 to 0; its break (number 0) lies at 1.
    WriteData({TextFrame(0xFFFF, "end"), BreakFrame(0), HeaderFrame(0xFFFD, 2), TextFrame(0xFFFD, "x"),
               HeaderFrame(0xFFFE, 4), TextFrame(0xFFFE, "y"), HeaderFrame(0xFFFF, 6), TextFrame(0xFFFF, "start")},
              8);
    WriteIndex(Slots(3, {{0, Entry(0xFFFF, 6)}, {1, Entry(0xFFFE, 4)}, {2, Entry(0xFFFD, 2)}}));
    ASSERT_TRUE(OpenAndCheck(3));
    // Slot 0 holds 0xFFFF, which is newer than 0xFFFE and 0xFFFD; the check walks its text from
    // frame 6 through 7, wraps to frame 0 and meets the break at frame 1.
    EXPECT_EQ(store.GetTopSlot(), 0);
    // The break after 0xFFFF carries 0, so numbering starts over at 0.
    EXPECT_EQ(store.GetNextStoryNumber(), 0);
    EXPECT_EQ(store.GetWritePos(), 1);
}

TEST_F(WireStoreTest, CheckFailuresCloseTheIndexAndSayWhy) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;
        std::vector<std::string> index;  // empty: no index file
        std::string expected;
    };
    const std::vector<std::string> goodFrames = {HeaderFrame(0, 0), TextFrame(0, "a"), HeaderFrame(1, 2), TextFrame(1, "b"),
                                                 BreakFrame(2)};
    // Four entries of 38 bytes make the expected 152-byte index; the five-piece case adds one byte
    // (153) and three slots give 114.
    const std::vector<std::string> goodIndex = Slots(4, {{3, Entry(0, 0)}, {2, Entry(1, 2)}});
    const std::string idx = IndexPath();
    const Case cases[] = {
        {"no index file", goodFrames, {}, "CheckIndex Failed: Can't open index file " + idx},
        {"index one byte long", goodFrames, {goodIndex[0], goodIndex[1], goodIndex[2], goodIndex[3], "x"},
         "CheckIndex Failed: Incorrect index file size file: " + idx + " Size: 153 Expected Size: 152"},
        {"index of another story count", goodFrames, Slots(3, {{2, Entry(1, 2)}}),
         "CheckIndex Failed: Incorrect index file size file: " + idx + " Size: 114 Expected Size: 152"},
        {"only empty entries", goodFrames, Slots(4, {}), "CheckIndex Failed: Couldn't find a valid index in file: " + idx},
        {"top story runs into an older story's text",
         {HeaderFrame(0, 0), TextFrame(0, "a"), HeaderFrame(1, 2), TextFrame(1, "b"), TextFrame(0, "old")},
         goodIndex,
         "CheckIndex Failed: Couldn't find a break after the top index in file: " + idx},
        {"damaged frame after the top story",
         {HeaderFrame(0, 0), TextFrame(0, "a"), HeaderFrame(1, 2), FrameBytes(5, 1), BreakFrame(2)},
         goodIndex,
         "CheckIndex Failed: Couldn't find a break after the top index in file: " + idx},
        {"every frame is the top story's", std::vector<std::string>(16, TextFrame(1, "b")), goodIndex,
         "CheckIndex Failed: Couldn't find a break after the top index in file: " + idx},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the index the previous case wrote, so the no-index case really has none.
        platform::RemoveFile(IndexPath());
        // In the failing cases frame 4 is an older story's text, an unknown frame type 5, or more
        // of story 1 all round the ring, and none is a break.
        WriteData(c.frames, 16);
        if (!c.index.empty())
            WriteIndex(c.index);
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 4));
        EXPECT_FALSE(wire.CheckIndex());
        EXPECT_FALSE(wire.IsOpen());
        EXPECT_EQ(caseLog.Lines(), std::vector<std::string>{c.expected});
        if (!c.index.empty()) {
            // A failed check must not keep the index locked.
            EXPECT_FALSE(IndexIsLockedByAnother(IndexPath()));
        }
    }
}

// ---- RebuildIndex

TEST_F(WireStoreTest, RebuildOfAStoreWithABreakWritesNoFrameAndFillsSlotsDownwards) {
    WriteSmallStore();
    // Two pieces of wrong length, so the check fails and the rebuild has to start from the frames.
    WriteIndex({EmptyEntry(), "short"});
    const std::string before = Data();
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    ASSERT_FALSE(store.CheckIndex());
    {
        // In its own block so the counting ends before the data file is read back.
        OpCounter ops(DataPath());
        EXPECT_TRUE(store.RebuildIndex());
        // The store already has a break at frame 5, so the rebuild only reads the data file.
        EXPECT_EQ(ops[FileOp::Write], 0);
    }
    EXPECT_EQ(Data(), before);
    // From the break onwards: story 0 is met first (slot 3), story 1 last (slot 2).
    EXPECT_EQ(Index(), EmptyEntry() + EmptyEntry() + Entry(1, 2, "One") + Entry(0, 0, "Zero"));
    // After the rebuild the index stays unlocked until CheckIndex opens and locks it again.
    EXPECT_FALSE(IndexIsLockedByAnother(IndexPath()));  // closed until the next check
    ASSERT_TRUE(store.CheckIndex());
    EXPECT_EQ(store.GetNextStoryNumber(), 2);
    EXPECT_EQ(store.GetWritePos(), 5);
}

// Where no break is found, the rebuild writes one at the first frame where story numbers stop
// following on, carrying the number after the last story that did. A story is indexed only if the
// new break leaves its header standing.
TEST_F(WireStoreTest, RebuildWithoutABreakWritesOneWhereTheNumbersJump) {
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // the whole file
        std::size_t breakAt;
        std::uint16_t breakNumber;
        std::vector<std::string> index;  // expected, 8 slots
        std::uint16_t nextNumber;
    };
    const Case cases[] = {
        {"numbers jump from 8 back to 3",
         {HeaderFrame(7, 0), TextFrame(7, "a"), HeaderFrame(8, 2), TextFrame(8, "b"), HeaderFrame(3, 4), FrameBytes(9, 3),
          TextFrame(3, "c"), TextFrame(3, "d")},
         4, 9, Slots(8, {{7, Entry(7, 0)}, {6, Entry(8, 2)}}), 9},
        {"0xFFFE, 0xFFFF, 0, 1 run on",
         {HeaderFrame(0xFFFE, 0), HeaderFrame(0xFFFF, 1), TextFrame(0xFFFF, "a"), HeaderFrame(0, 3), HeaderFrame(1, 4),
          TextFrame(1, "b"), HeaderFrame(0xFFF0, 6), TextFrame(0xFFF0, "old")},
         6, 2, Slots(8, {{7, Entry(0xFFFE, 0)}, {6, Entry(0xFFFF, 1)}, {5, Entry(0, 3)}, {4, Entry(1, 4)}}), 2},
        {"no jump: the ring ends at frame 0",
         {HeaderFrame(5, 0), TextFrame(5, "a"), TextFrame(5, "b"), HeaderFrame(6, 3), TextFrame(6, "c"), TextFrame(6, "d")},
         0, 7, Slots(8, {{7, Entry(6, 3)}}), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is exactly as long as the frames, so no zero frames follow them.
        WriteData(c.frames, c.frames.size());
        platform::RemoveFile(IndexPath());
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 8));
        ASSERT_FALSE(wire.CheckIndex());
        ASSERT_TRUE(wire.RebuildIndex());
        // ExpectRebuilt is given where the break must stand, its number, the expected 8-slot index
        // and the next story number.
        ExpectRebuilt(wire, c.frames, c.breakAt, c.breakNumber, c.index, c.nextNumber);
    }
}

// A story whose write a full disk cut short: its header and first text frames are on disk, its
// last frame on disk says the text goes on, and no break follows. The rebuild never indexes it:
// the break goes back on its header and the next story takes its number.
TEST_F(WireStoreTest, RebuildNeverIndexesAStoryCutShortByAFullDisk) {
    // 253 bytes fill a frame's payload, 256 minus the 3-byte frame head. AppendStory zeroes byte
    // 255 of a story's last text frame, so a frame whose last byte is x cannot end a story.
    const std::string full(253, 'x');  // a text frame the story's text goes on from
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // the whole file
        std::size_t breakAt;
        std::uint16_t breakNumber;
        std::vector<std::string> index;  // expected, 8 slots
    };
    // Frames 0 to 11 stay zero. Story 2 from frame 13 runs full to the end of the file, and frame
    // 0 holds nothing of it.
    std::vector<std::string> wrapped(16, std::string(kFrame, '\0'));
    wrapped[12] = HeaderFrame(1, 12);
    wrapped[13] = HeaderFrame(2, 13);
    wrapped[14] = TextFrame(2, full);
    wrapped[15] = TextFrame(2, full);
    const Case cases[] = {
        {"cut where the numbers jump",
         {HeaderFrame(0, 0), TextFrame(0, "zero"), HeaderFrame(1, 2), TextFrame(1, full), TextFrame(1, full),
          TextFrame(0x1234, "old"), TextFrame(0x1234, "old"), TextFrame(0x1234, "old")},
         2, 1, Slots(8, {{7, Entry(0, 0)}})},
        {"first part of a story across the end of the file", wrapped, 13, 2, Slots(8, {{7, Entry(1, 12)}})},
        {"a whole story whose break was lost stays",
         {HeaderFrame(0, 0), TextFrame(0, full), TextFrame(0, "end"), TextFrame(0x1234, "old"), TextFrame(0x1234, "old")},
         3, 1, Slots(8, {{7, Entry(0, 0)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteData(c.frames, c.frames.size());
        platform::RemoveFile(IndexPath());
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 8));
        ASSERT_TRUE(wire.RebuildIndex());
        // The next number equals the break's number: a story that is not indexed gives its number
        // back.
        ExpectRebuilt(wire, c.frames, c.breakAt, c.breakNumber, c.index, c.breakNumber);
    }
}

// Whatever the frames hold, the rebuilt store passes its check, takes the next story, and passes
// again after a reopen. A damaged story is cut off at the damage like a torn append.
TEST_F(WireStoreTest, RebuildOfADamagedStoreLeavesOneThatChecksAndTakesTheNextStory) {
    // The clock fixes the moment stamped into the header the rebuild writes where it finds no
    // sound header; now below is that same moment.
    platform::ManualClock clock(platform::MakeLocalTime(2024, 3, 9, 17, 42, 0));
    platform::ScopedClock useClock(clock);
    const std::string zero(kFrame, '\0');
    const std::string allFF(kFrame, '\xFF');
    // The frame head says story 1, but the header inside says it stands at frame 9, not at frame 2
    // where it lies.
    const std::string badFrameHeader = FrameBytes(1, 1, HeaderBytes(1, 9, "Moved"));  // says it stands at 9
    // The frame head says story 1, but the header inside names story 7.
    const std::string badNumberHeader = FrameBytes(1, 1, HeaderBytes(7, 2, "Seven"));  // names story 7
    const Stamp now{3, 9, 124, 17, 42};
    // Story 0, slug Unknown, priority and category z, stamped with the clock: what a rebuild with
    // nothing to index writes at frame 0, with its break at frame 1.
    const std::string placeholder = HeaderBytes(0, 0, "Unknown", 'z', 'z', now);
    struct Case {
        const char* name;
        std::vector<std::string> frames;  // then zero frames up to 16
        // Every frame not listed must come back byte for byte as it was written.
        std::vector<std::pair<std::size_t, std::string>> changed;  // frames the rebuild writes
        std::vector<std::string> index;  // 4 slots
        std::uint16_t nextNumber;
        std::uint16_t writePos;
    };
    const std::string h0 = HeaderFrame(0, 0, "Zero"), t0 = TextFrame(0, "zero text"), h1 = HeaderFrame(1, 2, "One");
    const std::string e0 = Entry(0, 0, "Zero"), e1 = Entry(1, 2, "One");
    const Case cases[] = {
        {"zeroed frame inside the newest story", {h0, t0, h1, TextFrame(1, "a"), zero, TextFrame(1, "c"), BreakFrame(2)},
         {{4, BreakFrame(2)}}, Slots(4, {{3, e0}, {2, e1}}), 2, 4},
        {"0xFF frame inside the newest story", {h0, t0, h1, TextFrame(1, "a"), allFF, TextFrame(1, "c"), BreakFrame(2)},
         {{4, BreakFrame(2)}}, Slots(4, {{3, e0}, {2, e1}}), 2, 4},
        {"0xFF frame over the newest story's header", {h0, t0, allFF, TextFrame(1, "a"), BreakFrame(2)},
         {{2, BreakFrame(1)}}, Slots(4, {{3, e0}}), 1, 2},
        {"newest story without a break, then a zeroed frame", {h0, t0, h1, TextFrame(1, "a"), zero, TextFrame(1, "c")},
         {{4, BreakFrame(2)}}, Slots(4, {{3, e0}, {2, e1}}), 2, 4},
        {"a story of another story's number inside the newest", {h0, t0, h1, TextFrame(0, "x"), TextFrame(1, "c"), BreakFrame(2)},
         {{3, BreakFrame(2)}}, Slots(4, {{3, e0}, {2, e1}}), 2, 3},
        {"newest header says it stands elsewhere", {h0, t0, badFrameHeader, TextFrame(1, "a"), BreakFrame(2)},
         {{2, BreakFrame(1)}}, Slots(4, {{3, e0}}), 1, 2},
        {"newest header names another story", {h0, t0, badNumberHeader, TextFrame(1, "a"), BreakFrame(2)},
         {{2, BreakFrame(1)}}, Slots(4, {{3, e0}}), 1, 2},
        {"a break carrying the newest story's number", {h0, t0, h1, TextFrame(1, "a"), BreakFrame(1)},
         {{4, BreakFrame(2)}}, Slots(4, {{3, e0}, {2, e1}}), 2, 4},
        {"an old header that would pass for the newest", {HeaderFrame(100, 0, "Stale"), TextFrame(100, "s"), h1, BreakFrame(2)},
         {}, Slots(4, {{3, e1}}), 2, 3},
        {"no sound header anywhere", {}, {{0, FrameBytes(1, 0, placeholder)}, {1, BreakFrame(1)}},
         Slots(4, {{3, placeholder.substr(0, kEntry)}}), 1, 1},
        {"every frame 0xFF", std::vector<std::string>(16, allFF), {{0, FrameBytes(1, 0, placeholder)}, {1, BreakFrame(1)}},
         Slots(4, {{3, placeholder.substr(0, kEntry)}}), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteData(c.frames, 16);
        platform::RemoveFile(IndexPath());
        // What the data file must hold after the rebuild: the bytes as written, with the listed
        // frames put in.
        std::string expected = Data();
        for (const auto& [at, frame] : c.changed)
            expected.replace(at * kFrame, kFrame, frame);
        RecordingLog caseLog;
        {
            CWireFile wire(caseLog, nullptr);
            ASSERT_TRUE(wire.Open(DataPath(), true, 4));
            ASSERT_FALSE(wire.CheckIndex());
            ASSERT_TRUE(wire.RebuildIndex());
            EXPECT_EQ(Data(), expected);
            EXPECT_EQ(Index(), Joined(c.index));
            ASSERT_TRUE(wire.CheckIndex());
            EXPECT_EQ(wire.GetNextStoryNumber(), c.nextNumber);
            ASSERT_EQ(wire.GetWritePos(), c.writePos);
            // 300 text bytes need two text frames, so the story takes header, two frames and a
            // break: the reopened store finds its write position 3 further on, modulo 16, and the
            // next number one higher.
            const StoryFrames story = MakeStory(c.nextNumber, c.writePos, StoryText(300), "Next");
            ASSERT_TRUE(wire.AppendStory(story.header, story.text, story.breakFrame));
        }
        CWireFile reopened(caseLog, nullptr);
        ASSERT_TRUE(reopened.Open(DataPath(), true, 4));
        ASSERT_TRUE(reopened.CheckIndex());
        // The cast keeps the 16-bit wrap, since nextNumber + 1 is computed as int.
        EXPECT_EQ(reopened.GetNextStoryNumber(), static_cast<std::uint16_t>(c.nextNumber + 1));
        EXPECT_EQ(reopened.GetWritePos(), (c.writePos + 3) % 16);
    }
}

TEST_F(WireStoreTest, RebuildWithMoreStoriesThanSlotsKeepsTheNewest) {
    // A file of exactly four frames with two slots: three stories and their break.
    WriteData({HeaderFrame(1, 0, "One"), HeaderFrame(2, 1, "Two"), HeaderFrame(3, 2, "Three"), BreakFrame(4)}, 4);
    WriteIndex({"wrong size"});
    ASSERT_TRUE(store.Open(DataPath(), true, 2));
    ASSERT_TRUE(store.RebuildIndex());
    // One goes to slot 1, Two to slot 0, Three wraps round to slot 1.
    EXPECT_EQ(Index(), Entry(2, 1, "Two") + Entry(3, 2, "Three"));
    ASSERT_TRUE(store.CheckIndex());
    // Slot 1 now holds Three, the newest; the next number comes from the break after it, 4.
    EXPECT_EQ(store.GetTopSlot(), 1);
    EXPECT_EQ(store.GetNextStoryNumber(), 4);
}

TEST_F(WireStoreTest, RebuildFailsOnlyWhenTheIndexCannotBeCreated) {
    WriteSmallStore();
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    const std::string native = IndexPath();
    // Fails every open of the index path with EIO, the one failure that makes the rebuild return
    // false.
    ScopedFileFault fault([&](FileOp op, const std::string& path) { return op == FileOp::Open && path == native ? EIO : 0; });
    EXPECT_FALSE(store.RebuildIndex());
}

// The check that follows then fails on the index as it stood.
TEST_F(WireStoreTest, ARebuildThatCannotReadOrWriteTheDataFileLeavesStoreAndIndexAlone) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    struct Case {
        FileOp failing;
        std::string line;
    };
    const Case cases[] = {{FileOp::Read, "ERROR! Unknown error reading the wire file. Read aborted."},
                          {FileOp::Write, "ERROR! Unknown error writing the wire file. Write aborted."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Frames that would be written over were they read as they stand: no break, no header.
        WriteData({TextFrame(3, "a"), TextFrame(3, "b")}, 16);
        WriteIndex({"wrong size"});
        const std::string dataBefore = Data();
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 4));
        {
            // The share goes with the failed operation and does not come back.
            const std::string native = DataPath();
            bool gone = false;
            ScopedFileFault fault([&](FileOp op, const std::string& path) {
                // gone latches at the first failing operation; from then on that operation and
                // every open of the data file fail, so a reopen cannot bring the file back.
                gone = gone || (op == c.failing && path == native);
                return path == native && gone && (op == c.failing || op == FileOp::Open) ? EIO : 0;
            });
            // Even with the data file gone the rebuild reports success; its first status line
            // names the failed operation.
            EXPECT_TRUE(wire.RebuildIndex());
        }
        EXPECT_EQ(caseLog.Lines().front(), c.line);
        EXPECT_EQ(Data(), dataBefore);
        EXPECT_EQ(Index(), "wrong size");
        // The index is still the 10-byte text, so the check fails on its size.
        EXPECT_FALSE(wire.CheckIndex());
    }
}

TEST_F(WireStoreTest, RebuildLeavesAnIndexAnotherStationHoldsAlone) {
    WriteSmallStore();
    ASSERT_TRUE(OpenAndCheck(4));
    const std::string before = Index();

    // A second station on the same store, configured for another story count.
    RecordingLog otherLog;
    CWireFile other(otherLog, nullptr);
    // Eight slots mean a 304-byte index, so this station's check fails on the size of the 152-byte
    // one.
    ASSERT_TRUE(other.Open(DataPath(), false, 8));
    EXPECT_FALSE(other.CheckIndex());
    // The first store holds the index locked since its check, so the second station's rebuild
    // fails and writes nothing.
    EXPECT_FALSE(other.RebuildIndex());
    EXPECT_EQ(Index(), before);

    // The first store's append still works and fills slot 1, below story 1 in slot 2.
    ASSERT_TRUE(Append(MakeStory(2, 5, "still ours", "Two")));
    EXPECT_EQ(IndexSlot(Index(), 1), Entry(2, 5, "Two"));
}

TEST_F(WireStoreTest, AFailedIndexWriteIsReportedAndTheRebuildStillSucceeds) {
    WriteSmallStore();
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    const std::string native = IndexPath();
    // Every write to the index fails with EIO; the data file is untouched by the fault.
    ScopedFileFault fault([&](FileOp op, const std::string& path) { return op == FileOp::Write && path == native ? EIO : 0; });
    EXPECT_TRUE(store.RebuildIndex());
    // The rebuild reports success even though the index write was refused; the failure is known
    // only from the status line.
    EXPECT_TRUE(log.Has("ERROR! Unknown error ebuilding the index file. Index write aborted."));
}

// ---- Reading and writing frames

TEST_F(WireStoreTest, ReadsComeInAligned128FrameBlocks) {
    // Each frame carries its own position as its number, so a frame read from the wrong place
    // shows up in the comparison.
    std::vector<std::string> frames;
    for (int n = 0; n < 300; ++n)
        frames.push_back(TextFrame(static_cast<std::uint16_t>(n), "t"));
    WriteData(frames, 300);
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    OpCounter ops(DataPath());
    store.SetReadPos(250);
    tagWireFrame frame;
    // Reads 180 frames from 250, round the end and on to 129: the blocks start at multiples of 128
    // and the one from 256 stops at frame 299, giving the four reads below.
    for (int n = 250; n < 300 + 130; ++n) {  // into frame 129 after the wrap
        store.ReadFrame(frame);
        ASSERT_EQ(FromFrame(frame), frames[static_cast<std::size_t>(n % 300)]) << n;
    }
    EXPECT_EQ(ops[FileOp::Read], 4);  // blocks 128-255, 256-299 (cut at the end), 0-127, then 128-255
    // 250 + 180 = 430, and 430 modulo 300 is 130.
    EXPECT_EQ(store.GetReadPos(), 130);
}

TEST_F(WireStoreTest, TheReadCacheNeverServesAnOlderCopy) {
    WriteSmallStore();
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    tagWireFrame frame;
    // The file has only 16 frames, so the first block read stops at frame 15.
    store.ReadFrame(frame);  // caches frames 0-15

    // A frame this store flushes.
    store.SetWritePos(1);
    store.WriteFrame(ToFrame(TextFrame(0, "rewritten")));
    ASSERT_TRUE(store.FlushWriteCache());
    store.SetReadPos(1);
    store.ReadFrame(frame);
    // Reading frame 1 after the flush gives the new bytes, not the copy cached before the write.
    EXPECT_EQ(FromFrame(frame), TextFrame(0, "rewritten"));

    // A data file opened again after someone else changed it.
    std::string bytes = Data();
    bytes.replace(3 * kFrame, kFrame, TextFrame(1, "changed"));
    testsupport::WriteFileBytes(DataPath(), bytes);
    // Opening again drops every cached frame, so the change made behind the store's back is read.
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    store.SetReadPos(3);
    store.ReadFrame(frame);
    EXPECT_EQ(FromFrame(frame), TextFrame(1, "changed"));
}

TEST_F(WireStoreTest, AFrameThatCouldNotBeReadIsDamageNotABreak) {
    WriteSmallStore();
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    const std::string allFF(kFrame, '\xFF');
    tagWireFrame frame;
    {
        const std::string native = DataPath();
        ScopedFileFault fault([&](FileOp op, const std::string& path) { return op == FileOp::Read && path == native ? EIO : 0; });
        store.ReadFrame(frame);
        // A frame that could not be read comes back as 256 bytes of 0xFF; its type is 255, not the
        // break's 4, so the check below fails.
        EXPECT_EQ(FromFrame(frame), allFF);
        EXPECT_TRUE(log.Has("ERROR! Unknown error reading the wire file. Read aborted."));
        EXPECT_FALSE(store.CheckIndex());
    }
    // The same store after its data file failed to open again.
    EXPECT_FALSE(store.Open(dir / "gone.dat", false, 4));
    store.SetReadPos(5);
    store.ReadFrame(frame);
    EXPECT_EQ(FromFrame(frame), allFF);
    EXPECT_TRUE(log.Has("ERROR! Error reading the wire file. File is not open. Read aborted."));
}

TEST_F(WireStoreTest, WritesGoInContiguousBatchesThatNeverRunPastTheLastFrame) {
    WriteData({}, 300);
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    std::string expected = Data();
    OpCounter ops(DataPath());
    // 298, 299 | 0 .. 127 | 128 .. 255 | 256 .. 259
    store.SetWritePos(298);
    // 262 frames from 298: a batch is written when the position wraps past frame 299 and when 128
    // frames have gathered, so 298 and 299, then 0 to 127 and 128 to 255 go out before the flush,
    // leaving 256 to 259.
    for (int i = 0; i < 262; ++i) {
        const std::uint16_t pos = static_cast<std::uint16_t>((298 + i) % 300);
        const std::string f = TextFrame(pos, "frame");
        expected.replace(pos * kFrame, kFrame, f);
        store.WriteFrame(ToFrame(f));
    }
    EXPECT_EQ(ops[FileOp::Write], 3);
    ASSERT_TRUE(store.FlushWriteCache());
    EXPECT_EQ(ops[FileOp::Write], 4);
    // By the time the flush returns, each of the four writes has been followed by a sync.
    EXPECT_EQ(ops[FileOp::Sync], 4);
    // A flush with nothing cached writes nothing and still reports success.
    EXPECT_TRUE(store.FlushWriteCache());  // nothing left
    EXPECT_EQ(ops[FileOp::Write], 4);
    EXPECT_EQ(Data(), expected);
    // 298 + 262 = 560, and 560 modulo 300 is 260.
    EXPECT_EQ(store.GetWritePos(), 260);
}

TEST_F(WireStoreTest, PositionsWrapBothWays) {
    WriteData({}, 10);
    ASSERT_TRUE(store.Open(DataPath(), true, 4));
    store.SetWritePos(25);
    // Positions are taken modulo the 10 frames: 25 gives 5, and 5 - 7 gives 8.
    EXPECT_EQ(store.GetWritePos(), 5);
    store.MoveWritePos(-7);
    EXPECT_EQ(store.GetWritePos(), 8);
    // 32768 modulo 10 is 8, and 8 - 8 is 0.
    store.MoveWritePos(-32768);  // more than one turn back
    EXPECT_EQ(store.GetWritePos(), 0);
    store.SetReadPos(9);
    store.MoveReadPos(1);
    EXPECT_EQ(store.GetReadPos(), 0);

    RecordingLog emptyLog;
    // This store was never opened and has no frames: position changes leave 0, reads and writes
    // leave the frame as it was, and an append fails.
    CWireFile empty(emptyLog, nullptr);  // no frames at all
    empty.SetWritePos(3);
    empty.MoveReadPos(-1);
    tagWireFrame frame = ToFrame(TextFrame(1, "untouched"));
    empty.ReadFrame(frame);
    empty.WriteFrame(frame);
    EXPECT_EQ(FromFrame(frame), TextFrame(1, "untouched"));
    EXPECT_EQ(empty.GetWritePos(), 0);
    EXPECT_FALSE(empty.AppendStory(frame, {}, frame));
}

// ---- Appending stories

TEST_F(WireStoreTest, AppendStoresHeaderTextFramesAndBreak) {
    struct Case {
        std::size_t length;
        std::size_t textFrames;
    };
    // 253 text bytes fill one frame; 254 need two; 64262 is 254 frames of 253 bytes, and longer
    // text is cut to those 254 frames.
    const Case cases[] = {{0, 0}, {1, 1}, {253, 1}, {254, 2}, {64262, 254}, {64262 + 300, 254}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Stories 0 and 1 and the break at frame 5 in 300 frames, so even the longest story fits
        // before the end.
        WriteSmallStore(300);
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 4) && wire.CheckIndex());
        const std::string text = StoryText(c.length);
        const StoryFrames story = MakeStory(2, 5, text, "Two");
        ASSERT_TRUE(wire.AppendStory(story.header, story.text, story.breakFrame));

        const std::string data = Data();
        const Header h = DecodeHeaderFrame(data, 5);
        EXPECT_EQ(DecodeFrame(data, 5).type, 1);
        EXPECT_EQ(DecodeFrame(data, 5).number, 2);
        EXPECT_EQ(h.number, 2);
        EXPECT_EQ(h.headerFrame, 5);
        EXPECT_EQ(h.slug, "Two");
        std::string stored;
        for (std::size_t i = 0; i < c.textFrames; ++i) {
            const Frame f = DecodeFrame(data, 6 + i);
            EXPECT_EQ(f.type, 2);
            EXPECT_EQ(f.number, 2);
            stored += f.payload;
        }
        // Byte 255 of the last text frame is always 0, so at most 64261 text bytes survive.
        const std::size_t kept = std::min<std::size_t>(c.length, 64262);
        std::string expected = text.substr(0, kept);
        expected.resize(c.textFrames * 253, '\0');
        if (c.textFrames > 0)
            expected[c.textFrames * 253 - 1] = '\0';
        EXPECT_EQ(stored, expected);
        const Frame brk = DecodeFrame(data, 6 + c.textFrames);
        EXPECT_EQ(brk.type, 4);
        // The break carries the next story's number, 3, and a zero payload.
        EXPECT_EQ(brk.number, 3);
        EXPECT_EQ(brk.payload, std::string(253, '\0'));

        EXPECT_EQ(wire.GetWritePos(), 6 + c.textFrames);
        EXPECT_EQ(wire.GetNextStoryNumber(), 3);
        // Story 2 goes to slot 1, below story 1 in slot 2; slot 0 stays empty.
        EXPECT_EQ(Index(), EmptyEntry() + Entry(2, 5, "Two") + Entry(1, 2, "One") + Entry(0, 0, "Zero"));
        EXPECT_TRUE(caseLog.Lines().empty());
    }
}

TEST_F(WireStoreTest, StoryAfter0xFFFFIsNumberZeroAndItsBreakCarriesZero) {
    // Story 0xFFFE at frame 0 and its break, numbered 0xFFFF, at frame 1.
    WriteData({HeaderFrame(0xFFFE, 0), BreakFrame(0xFFFF)}, 8);
    WriteIndex(Slots(4, {{1, Entry(0xFFFE, 0)}}));
    ASSERT_TRUE(OpenAndCheck(4));
    ASSERT_EQ(store.GetNextStoryNumber(), 0xFFFF);
    // "last" fits one text frame: header at 1, text at 2, and the break at 3 whose number, 0xFFFF
    // + 1 in 16 bits, is 0.
    ASSERT_TRUE(Append(MakeStory(0xFFFF, 1, "last")));
    EXPECT_EQ(store.GetNextStoryNumber(), 0);
    EXPECT_EQ(DecodeFrame(Data(), 3).type, 4);
    EXPECT_EQ(DecodeFrame(Data(), 3).number, 0);
    ASSERT_TRUE(Append(MakeStory(0, 3, "first again")));
    EXPECT_EQ(store.GetNextStoryNumber(), 1);

    store.CloseIndexFile();
    RecordingLog freshLog;
    CWireFile fresh(freshLog, nullptr);
    ASSERT_TRUE(fresh.Open(DataPath(), true, 4) && fresh.CheckIndex());
    EXPECT_EQ(fresh.GetNextStoryNumber(), 1);
    // 0xFFFE sat in slot 1, 0xFFFF went to slot 0, and story 0 went to slot 3; the fresh check
    // takes slot 3, since 0 follows 0xFFFF.
    EXPECT_EQ(fresh.GetTopSlot(), 3);  // after 0xFFFF (slot 0) wrapped below slot 0
}

TEST_F(WireStoreTest, AStoryWrapsFromTheLastFrameToFrameZeroAndTheIndexBelowSlotZero) {
    // Eight frames and three slots: stories 4, 5 and 6 at frames 0, 3 and 5, and the break
    // numbered 7 at frame 6.
    WriteData({HeaderFrame(4, 0), TextFrame(4, "a"), TextFrame(4, "b"), HeaderFrame(5, 3), TextFrame(5, "c"),
               HeaderFrame(6, 5), BreakFrame(7)},
              8);
    WriteIndex(Slots(3, {{2, Entry(4, 0)}, {1, Entry(5, 3)}, {0, Entry(6, 5)}}));
    ASSERT_TRUE(OpenAndCheck(3));
    ASSERT_EQ(store.GetWritePos(), 6);
    CWireCounters counters(log);
    // The counters start at story 7 and write position 6 over the 8 frames.
    counters.Start(store.GetNextStoryNumber(), store.GetWritePos(), store.GetFrameCount());

    // 600 bytes need three text frames (2 * 253 = 506 is too few), so the story takes frames 6 and
    // 7, wraps to 0 and 1, and puts its break on 2.
    const std::string text = StoryText(600);  // three text frames: frames 6, 7, 0, 1; break on 2
    const StoryFrames story = MakeStory(7, 6, text, "Seven");
    OpCounter ops(DataPath());
    ASSERT_TRUE(Append(story));
    // Frames 6 and 7 go in one write and frames 0 to 2 in another, since a write never runs past
    // the last frame.
    EXPECT_EQ(ops[FileOp::Write], 2);  // frame 0 starts a batch of its own

    const std::string data = Data();
    EXPECT_EQ(data.substr(6 * kFrame, kFrame), FromFrame(story.header));
    EXPECT_EQ(data.substr(7 * kFrame, kFrame), FromFrame(story.text[0]));
    EXPECT_EQ(data.substr(0, kFrame), FromFrame(story.text[1]));
    std::string last = FromFrame(story.text[2]);
    last[255] = '\0';
    EXPECT_EQ(data.substr(kFrame, kFrame), last);
    EXPECT_EQ(data.substr(2 * kFrame, kFrame), BreakFrame(8));
    EXPECT_EQ(store.GetWritePos(), 2);
    // Story 7 goes to slot 2, wrapping below slot 0 and replacing the oldest story, 4.
    EXPECT_EQ(Index(), Entry(6, 5) + Entry(5, 3) + Entry(7, 6, "Seven"));

    // 6 + 4 = 10, which is 2 modulo 8, the very place the store reached, so the wrap counts as a
    // rewind without a status line.
    counters.AfterStory(store.GetNextStoryNumber(), store.GetWritePos(), 4);
    EXPECT_EQ(counters.WireFileRewinds(), 1u);
    EXPECT_EQ(counters.IndexRewinds(), 0u);
    EXPECT_EQ(counters.WritePos(), 2u);
    EXPECT_EQ(counters.IndexNumber(), 8u);
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(WireStoreTest, AStoryOfAnyLengthIsOneWriteAndOneSync) {
    struct Case {
        const char* name;
        std::size_t frames;
        std::size_t at;  // where the story's header goes
        std::size_t textBytes;
        std::vector<FileOp> ops;
    };
    const std::vector<FileOp> oneWrite = {FileOp::Write, FileOp::Sync, FileOp::Write};  // the last is the index entry
    const std::vector<FileOp> twoWrites = {FileOp::Write, FileOp::Write, FileOp::Sync, FileOp::Write};
    const Case cases[] = {
        {"1 KB story", 300, 5, 1024, oneWrite},
        {"the largest story", 300, 5, 64262 + 300, oneWrite},
        {"the largest story across the end of the file", 300, 200, 64262, twoWrites},
        {"a story whose break goes to frame 0", 300, 297, 2 * 253, twoWrites},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteStoreWithBreakAt(c.frames, c.at);
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 4) && wire.CheckIndex());
        ASSERT_EQ(wire.GetWritePos(), c.at);
        std::string expected = Data();
        const StoryFrames story = MakeStory(2, static_cast<std::uint16_t>(c.at), StoryText(c.textBytes), "Two");
        std::vector<std::string> inOrder = {FromFrame(story.header)};
        // At most 254 text frames are stored, and the last has its byte 255 zeroed.
        for (std::size_t i = 0; i < std::min<std::size_t>(story.text.size(), 254); ++i)
            inOrder.push_back(FromFrame(story.text[i]));
        if (inOrder.size() > 1)
            inOrder.back()[255] = '\0';
        inOrder.push_back(FromFrame(story.breakFrame));
        for (std::size_t i = 0; i < inOrder.size(); ++i)
            expected.replace((c.at + i) % c.frames * kFrame, kFrame, inOrder[i]);

        std::vector<FileOp> ops;
        {
            const std::string data = DataPath(), index = IndexPath();
            ScopedFileFault fault([&](FileOp op, const std::string& path) {
                // Index reads are left out, so only the index write shows, and it comes after the
                // data file's sync.
                if (path == data || (path == index && op != FileOp::Read))
                    ops.push_back(op);
                return 0;
            });
            ASSERT_TRUE(wire.AppendStory(story.header, story.text, story.breakFrame));
        }
        EXPECT_EQ(ops, c.ops);
        EXPECT_EQ(Data(), expected);
        // The write position ends on the story's break.
        EXPECT_EQ(wire.GetWritePos(), (c.at + inOrder.size() - 1) % c.frames);
        EXPECT_EQ(wire.GetNextStoryNumber(), 3);
        EXPECT_TRUE(caseLog.Lines().empty());
    }
}

// The share goes with the failed write and stays away: the flush gives up after its retries.
TEST_F(WireStoreTest, AStoryAcrossTheEndOfTheFileIsIndexedOnlyOnceBothPartsAreSynced) {
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    for (const FileOp failing : {FileOp::Write, FileOp::Sync}) {
        SCOPED_TRACE(failing == FileOp::Write ? "second write fails" : "sync fails");
        // Header at 6, text at 7 and 0, break at 1.
        WriteStoreWithBreakAt(8, 6);  // header 6, text 7, 0, break 1
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 4) && wire.CheckIndex());
        const std::string indexBefore = Index();
        const StoryFrames story = MakeStory(2, 6, StoryText(400));
        {
            const std::string native = DataPath();
            int writes = 0;
            bool gone = false;
            ScopedFileFault fault([&](FileOp op, const std::string& path) {
                if (path != native)
                    return 0;
                // The second write is the batch that starts at frame 0; for a failing sync the
                // first sync ends it. After that the failing operation and every open keep
                // failing.
                if (op == failing && (op == FileOp::Sync || ++writes == 2))
                    gone = true;
                return gone && (op == failing || op == FileOp::Open) ? EIO : 0;
            });
            EXPECT_FALSE(wire.AppendStory(story.header, story.text, story.breakFrame));
        }
        EXPECT_EQ(caseLog.Lines().front(), "ERROR! Unknown error writing the wire file. Write aborted.");
        EXPECT_EQ(caseLog.Lines().back(), "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.");
        // Whatever reached the data file, the index keeps its old entries until both parts are
        // synced.
        EXPECT_EQ(Index(), indexBefore);
        EXPECT_EQ(wire.GetNextStoryNumber(), 2);
        EXPECT_EQ(wire.GetWritePos(), 6);
        // With the share back the store is reopened and the story takes its frames.
        ASSERT_TRUE(wire.AppendStory(story.header, story.text, story.breakFrame));
        // 400 bytes need two text frames, so the break lands at 6 + 3 = 9, which is 1 modulo 8.
        EXPECT_EQ(wire.GetWritePos(), 1);
        EXPECT_EQ(wire.GetNextStoryNumber(), 3);
        wire.CloseIndexFile();
        ExpectFreshLook(3, 1);
    }
}

TEST_F(WireStoreTest, AFailedFlushLeavesIndexAndStoryNumberUntouched) {
    struct Case {
        const char* name;
        std::uint16_t writePos;  // where the story starts, in 8 frames
        FileOp failing;
    };
    // A story of a header and 2 text frames; from frame 6 it needs two batches, and the first one fails.
    const Case cases[] = {
        {"write fails", 2, FileOp::Write}, {"sync fails", 2, FileOp::Sync}, {"first of two batches fails", 6, FileOp::Write}};
    platform::ManualClock clock;
    platform::ScopedClock useClock(clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> frames = {HeaderFrame(1, 0), TextFrame(1, "a")};
        // Story 1's text fills frames up to the write position, where its break, numbered 2,
        // stands.
        for (std::uint16_t p = 2; p < c.writePos; ++p)
            frames.push_back(TextFrame(1, "more"));
        frames.push_back(BreakFrame(2));
        WriteData(frames, 8);
        WriteIndex(Slots(4, {{0, Entry(1, 0)}}));
        RecordingLog caseLog;
        CWireFile wire(caseLog, nullptr);
        ASSERT_TRUE(wire.Open(DataPath(), true, 4) && wire.CheckIndex());
        ASSERT_EQ(wire.GetWritePos(), c.writePos);
        const std::string dataBefore = Data();
        const std::string indexBefore = Index();

        // Header and two text frames: from frame 2 one batch; from frame 6 the frames 6 and 7 and
        // then 0 to 1 with the break, two batches, the first of which fails.
        const StoryFrames story = MakeStory(2, c.writePos, StoryText(400));
        {
            // The share goes with the failed operation and does not come back.
            const std::string native = DataPath();
            bool gone = false;
            ScopedFileFault fault([&](FileOp op, const std::string& path) {
                if (path == native && op == c.failing)
                    gone = true;
                return path == native && gone && (op == c.failing || op == FileOp::Open) ? EIO : 0;
            });
            EXPECT_FALSE(wire.AppendStory(story.header, story.text, story.breakFrame));
        }
        EXPECT_EQ(caseLog.Lines().front(), "ERROR! Unknown error writing the wire file. Write aborted.");
        EXPECT_EQ(caseLog.Lines().back(), "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.");
        EXPECT_EQ(Index(), indexBefore);
        EXPECT_EQ(wire.GetNextStoryNumber(), 2);
        EXPECT_EQ(wire.GetWritePos(), c.writePos);
        // A failed sync may come after the bytes reached the file, so the data is compared only
        // when the write itself failed.
        if (c.failing == FileOp::Write) {
            EXPECT_EQ(Data(), dataBefore);  // nothing after the failed batch was written either
        }

        // The next story takes the same place and number, and the store checks as before.
        ASSERT_TRUE(wire.AppendStory(story.header, story.text, story.breakFrame));
        EXPECT_EQ(wire.GetNextStoryNumber(), 3);
        wire.CloseIndexFile();
        // Header, two text frames, then the break: writePos + 3 modulo 8, which is 5 or 1.
        ExpectFreshLook(3, (c.writePos + 3) % 8);
    }
}

} // namespace
