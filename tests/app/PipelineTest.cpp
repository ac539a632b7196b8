// The story pipeline against a real wire store in a temporary folder.
#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"
#include "support/RecordingView.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"
#include "wirefile/WireStoreFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace wirebytes;

// Index slots of a freshly written store; the slots used below count back from the top one.
constexpr std::size_t kSlots = kNewStoreSlots;

// Service 7 of wire type 2, fed through AddChar.
class PipelineTest : public testsupport::StationTest {
protected:
    // Service number 7 names the OnHold folder that dumps go into; wire type 2 is what the header
    // frame must carry.
    PipelineTest() {
        service.m_nServiceNumber = 7;
        service.m_nWireType = 2;
    }

    // Both read the store's whole files afresh, so each check sees what the pipeline last wrote.
    std::string Data() const { return testsupport::ReadFileBytes(DataPath()); }
    std::string Index() const { return testsupport::ReadFileBytes(IndexPath()); }

    // One pass feeds the next entry of service.reads through the service and stores the story if
    // it completed; selected decides whether the raw-data box 1005 is filled.
    void Pass(bool selected = false) { dlg.ProcessService(&service, selected); }

    // Dumps are named by the time of the failure as year_month_day-hour_minute_second; the default
    // stamp is the fixture clock's time when nothing has moved it.
    std::string OnHoldPath(const std::string& stamp = "2026_03_03-14_05_09") const {
        return dir / ("Kestravon/Wire/HalvFeed/OnHold/7/" + stamp + ".txt");
    }
    // A store that refuses every write gives up after its retries: a reopen at once, then 59 more
    // ten seconds apart.
    static constexpr const char* kAfterRetries = "2026_03_03-14_14_59";

    // Each pass takes one entry of reads, so a story can be split over several passes.
    testsupport::FeedService service;
};

TEST_F(PipelineTest, GoodStoryBecomesFramesIndexEntryCountersAndReceivedLine) {
    OpenStore();
    const std::string body = StoryText(300);
    service.reads = {"Weather\r\n" + body + "NNNN"};
    Pass();

    const std::string data = Data();
    const std::string text = "Weather\r\n" + body + "NNNN";  // 313 bytes: two text frames
    // Frame 1 is the header and frames 2 and 3 hold the text, 253 bytes each: 313 − 253 leaves 60
    // bytes for frame 3, padded with 193 zeros, and frame 4 is the break carrying number 2.
    EXPECT_EQ(DecodeFrame(data, 1).type, 1);
    const Header header = DecodeHeaderFrame(data, 1);
    EXPECT_EQ(header.number, 1);
    EXPECT_EQ(header.headerFrame, 1);
    EXPECT_EQ(header.slug, "Weather");
    EXPECT_EQ(header.wireType, 2);
    EXPECT_EQ(header.hour, 14);
    EXPECT_EQ(DecodeFrame(data, 2).payload, text.substr(0, 253));
    EXPECT_EQ(DecodeFrame(data, 3).payload, text.substr(253) + std::string(253 - 60, '\0'));
    EXPECT_EQ(DecodeFrame(data, 4).type, 4);
    EXPECT_EQ(DecodeFrame(data, 4).number, 2);

    // The index entry goes into the slot below the top one, wrapping to the last.
    const Header entry = DecodeHeader(IndexSlot(Index(), kSlots - 1));
    EXPECT_EQ(entry.number, 1);
    EXPECT_EQ(entry.headerFrame, 1);
    EXPECT_EQ(entry.slug, "Weather");

    EXPECT_EQ(dlg.WireFile().GetNextStoryNumber(), 2);
    // 1009 moves on every completed read, while 1008 stays unset when a story is dropped or held,
    // as later tests show; 1011 holds the next story number.
    EXPECT_EQ(Box(1008), "14:05:09 3/3");
    EXPECT_EQ(Box(1009), "14:05:09 3/3");
    EXPECT_EQ(Box(1010), "1");
    EXPECT_EQ(Box(1011), "2");
    EXPECT_EQ(Box(1012), "0");
    EXPECT_EQ(Box(1013), "0");
    EXPECT_EQ(Box(1014), "4");  // the break, which the next header replaces
    EXPECT_EQ(Status(), std::vector<std::string>{"Received Weather"});
    EXPECT_NE(view.statusText.find("Received Weather"), std::string::npos);  // flushed
    EXPECT_EQ(dlg.Pipeline().m_nStoriesWritten, 1u);
    EXPECT_EQ(service.m_nStoryLength, 0);  // reset for the next story

    // The second story's header goes to frame 4, over the first story's break, and its index entry
    // goes one slot further down.
    service.reads = {"Sports\r\nscore NNNN"};
    Pass();
    EXPECT_EQ(DecodeHeaderFrame(Data(), 4).slug, "Sports");
    EXPECT_EQ(DecodeHeader(IndexSlot(Index(), kSlots - 2)).number, 2);
    EXPECT_EQ(Box(1010), "2");
    EXPECT_EQ(Box(1011), "3");
}

// A 512-frame store has room, yet the story keeps only 254 text frames: 6 + 70000 + 4 = 70010
// bytes against 254 × 253 = 64262.
TEST_F(PipelineTest, StoryLongerThanTheWireFileTakesKeepsItsFirst254Frames) {
    OpenStore(512);
    const std::string text = "Long\r\n" + StoryText(70000) + "NNNN";
    service.reads = {text};
    Pass();

    const std::string data = Data();
    for (std::size_t frame = 2; frame < 2 + 254; ++frame)
        ASSERT_EQ(DecodeFrame(data, frame).type, 2) << frame;
    // The 254th text frame starts 253 × 253 = 64009 bytes into the text.
    std::string last = text.substr(253 * 253, 253);
    last.back() = '\0';  // the last text frame ends in a zero byte
    EXPECT_EQ(DecodeFrame(data, 255).payload, last);
    EXPECT_EQ(DecodeFrame(data, 256).type, 4);
    // Header at frame 1, text at 2 to 255, break at 256.
    EXPECT_EQ(Box(1014), "256");
    EXPECT_TRUE(Status() == std::vector<std::string>{"Received Long"});
}

// A ring smaller than a whole story: the story is cut to fit, and the counters follow the frames
// the store took, so its wrap is no fault.
TEST_F(PipelineTest, StoryCutToASmallRingCountsTheFramesItKept) {
    // The header and the break take two of the 100 frames, which leaves the 98 text frames the
    // status line reports.
    OpenStore(100);
    service.reads = {"Long\r\n" + StoryText(70000) + "NNNN"};
    Pass();

    EXPECT_EQ(Status(), (std::vector<std::string>{"Story Long cut to 98 of its 254 text frames: the wire file holds "
                                                  "100 frames",
                                                  "Received Long"}));
    EXPECT_EQ(Box(1013), "1");  // the write position came round once
    EXPECT_EQ(Box(1014), "0");
}

// A story the parser drops: the read time moves, but the stored-story boxes, the idle tick, the
// story number and the status lines stay as they were, and the buffer is still cleared.
TEST_F(PipelineTest, ParseDropLeavesNoTraceButTheReadTime) {
    OpenStore();
    service.m_nLastStoryTick = 1234;
    service.reads = {"DROP this\r\nNNNN"};
    Pass();

    EXPECT_TRUE(Status().empty());
    EXPECT_EQ(Box(1009), "14:05:09 3/3");
    EXPECT_EQ(Box(1008), "<unset>");
    EXPECT_EQ(Box(1010), "<unset>");
    EXPECT_EQ(service.m_nLastStoryTick, 1234u);
    EXPECT_EQ(dlg.WireFile().GetNextStoryNumber(), 1);
    EXPECT_EQ(service.m_nStoryLength, 0);
}

TEST_F(PipelineTest, ClosedWireFileHoldsTheStoryInItsOnHoldDump) {
    // The store is named but never opened, so the story goes to the OnHold dump instead.
    dlg.Startup().m_strWireFile = "W:\\Wire\\WIRE.DAT";
    service.m_bIdleWarned = 1;
    service.reads = {"Weather\r\nrain NNNN"};
    Pass();

    EXPECT_EQ(Status(), (std::vector<std::string>{"Unable to write story", "W:\\Wire\\WIRE.DAT is not Open",
                                                  "Story Weather not written to the wire file. Held in "
                                                  "C:\\Kestravon\\Wire\\HalvFeed\\OnHold\\7\\2026_03_03-14_05_09.txt"}));
    EXPECT_EQ(testsupport::ReadFileBytes(OnHoldPath()), "Weather\r\nrain NNNN");
    EXPECT_EQ(Box(1009), "14:05:09 3/3");
    EXPECT_EQ(Box(1008), "<unset>");
    EXPECT_EQ(Box(1010), "<unset>");
    // The story parsed, so the service is not idle.
    EXPECT_EQ(service.m_nLastStoryTick, 5000u);
    // 5000 is the fixture clock's monotonic reading at the pass, and the idle warning is cleared
    // along with it.
    EXPECT_EQ(service.m_bIdleWarned, 0);
    EXPECT_EQ(service.m_nStoryLength, 0);
}

TEST_F(PipelineTest, ForcedLettersReplaceTheParsedOnesInFrameAndIndex) {
    OpenStore();
    // Letters forced on the service win over whatever the parser chose, in the header frame and in
    // the index entry alike.
    service.m_cForcedPriority = 'f';
    service.m_cForcedCategory = 'b';
    service.reads = {"Forced\r\ntext NNNN"};
    Pass();

    const Header header = DecodeHeaderFrame(Data(), 1);
    EXPECT_EQ(header.priority, 'f');
    EXPECT_EQ(header.category, 'b');
    const Header entry = DecodeHeader(IndexSlot(Index(), kSlots - 1));
    EXPECT_EQ(entry.priority, 'f');
    EXPECT_EQ(entry.category, 'b');
}

// Relayed through the File refeed, the one target whose text the test can read back at once.
TEST_F(PipelineTest, OnlyGoodStoriesAreRelayedAndEveryStoryGetsTheDefaultCategory) {
    OpenStore();
    const std::string relayed = dir / "np.txt";
    // The filtered story still gets Music; a story whose category is already set keeps it, as Jazz
    // shows below.
    service.m_Refeed.m_strDefaultCategory = "Music";
    service.m_RefeedTargets.m_File.m_bFileRefeedEnable = 1;
    service.m_RefeedTargets.m_File.m_nFileRefeedFormat = kRefeedFreeStreams;
    service.m_RefeedTargets.m_File.m_strFileRefeedFilename = relayed;
    // The filter in slot 0 turns the STORM story away, so that story must not reach the relay
    // file.
    dlg.Pipeline().m_Filters[0] = ParseStoryFilter("2,*,*,NOT,STORM");

    service.reads = {"STORM warning\r\nNNNN"};
    Pass();
    EXPECT_EQ(Status().back(), "Story Filtered Out: z, u, STORM warning");
    EXPECT_EQ(service.m_Refeed.m_strCategory, "Music");
    EXPECT_FALSE(platform::PathExists(relayed));

    service.m_Refeed.m_strCategory = "Jazz";
    service.reads = {"Calm\r\nNNNN"};
    Pass();
    EXPECT_EQ(Status().back(), "Received Calm");
    EXPECT_EQ(testsupport::ReadFileBytes(relayed), "Jazz~~~~~|");
}

TEST_F(PipelineTest, FailedFlushDumpsEveryRawByteOfTheStoryAndLeavesTheStoreAsItWas) {
    OpenStore();
    const std::string indexBefore = Index();
    // The story arrives over three reads; the dump must hold all of them.
    service.reads = {"Storm\r\nfirst part, ", std::string("second \0part, ", 14), "last NNNN"};
    // The first two passes only gather text; the story ends with the third read.
    Pass();
    Pass();
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && path == DataPath() ? EIO : 0;
        });
        // Only writes to the data file fail; the index file is left alone, which is why it must
        // match indexBefore.
        Pass();
    }

    const std::string raw = "Storm\r\nfirst part, " + std::string("second \0part, ", 14) + "last NNNN";
    // kAfterRetries is 14:05:09 plus 59 waits of ten seconds, 590 s, which gives 14:14:59.
    EXPECT_EQ(testsupport::ReadFileBytes(OnHoldPath(kAfterRetries)), raw);
    struct stat st {};
    ASSERT_EQ(::stat(OnHoldPath(kAfterRetries).c_str(), &st), 0);
    // The dump is readable and writable by its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(Index(), indexBefore);
    EXPECT_EQ(dlg.WireFile().GetNextStoryNumber(), 1);
    // A refused story takes no number and moves no frame.
    EXPECT_EQ(dlg.WireFile().GetWritePos(), 1);
    // The flush tried its sixty times, reopening the store each time, before it gave up.
    const std::vector<std::string> status = Status();
    ASSERT_GE(status.size(), 4u);
    EXPECT_EQ(status[status.size() - 3], "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.");
    EXPECT_EQ(status[status.size() - 2], "Story Storm not written to the wire file. Held in "
                                         "C:\\Kestravon\\Wire\\HalvFeed\\OnHold\\7\\2026_03_03-14_14_59.txt");
    EXPECT_EQ(status.back(), "Received Storm");
    EXPECT_EQ(Box(1010), "1");
    EXPECT_EQ(Box(1011), "<unset>");

    // A second refusal in the same second appends to the same file (its retries take as long again).
    clock.Set(clock.Now() - 590);
    service.reads = {"Again\r\nNNNN"};
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return op == platform::FileOp::Write && path == DataPath() ? EIO : 0;
        });
        Pass();
    }
    EXPECT_EQ(testsupport::ReadFileBytes(OnHoldPath(kAfterRetries)), raw + "Again\r\nNNNN");

    // With the disk back, the next story takes the refused one's number and frames.
    service.reads = {"Calm\r\nNNNN"};
    // The refused stories left no gap: Calm is number 1 at frame 1, and the next number becomes 2.
    Pass();
    EXPECT_EQ(DecodeHeaderFrame(Data(), 1).number, 1);
    EXPECT_EQ(DecodeHeaderFrame(Data(), 1).slug, "Calm");
    EXPECT_EQ(DecodeHeader(IndexSlot(Index(), kSlots - 1)).number, 1);
    EXPECT_EQ(Box(1011), "2");
    EXPECT_EQ(Box(1012), "0");
}

TEST_F(PipelineTest, WireFileGoneForGoodTheStoryGoesToItsDumpAfterTenMinutes) {
    OpenStore();
    const std::uint64_t start = clock.MonotonicMs();
    service.reads = {"Flood\r\nriver rising NNNN"};
    {
        platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
            return (op == platform::FileOp::Write || op == platform::FileOp::Open) && path == DataPath() ? EIO : 0;
        });
        Pass();
    }
    // 600000 ms is sixty ten-second waits, ten seconds more than with a write fault alone, so the
    // stamp is 14:05:09 + 600 s = 14:15:09.
    EXPECT_EQ(clock.MonotonicMs() - start, 600000u);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "Kestravon/Wire/HalvFeed/OnHold/7/2026_03_03-14_15_09.txt"),
              "Flood\r\nriver rising NNNN");
    const std::vector<std::string> status = Status();
    ASSERT_GE(status.size(), 3u);
    EXPECT_EQ(status[status.size() - 3], "ERROR! Unknown error writing the wire file. Max retries exhausted. Write aborted.");
    EXPECT_EQ(status[status.size() - 2], "Story Flood not written to the wire file. Held in "
                                         "C:\\Kestravon\\Wire\\HalvFeed\\OnHold\\7\\2026_03_03-14_15_09.txt");
    EXPECT_EQ(dlg.WireFile().GetNextStoryNumber(), 1);
}

TEST_F(PipelineTest, AStoreNotOpenIsReopenedByTheKeepTryingDialogBeforeTheStory) {
    // The share was away when the store was opened, and comes back 25 seconds into the dialog.
    WriteNewStore(DataPath(), IndexPath());
    const std::uint64_t start = clock.MonotonicMs();
    // Opens of the data file fail only during the first 25 s of the monotonic clock.
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Open && path == DataPath() && clock.MonotonicMs() - start < 25000 ? EIO : 0;
    });
    // Opening now fails, which leaves the store closed for the pass to reopen.
    ASSERT_FALSE(dlg.WireFile().Open(DataPath(), false, static_cast<int>(kSlots)));
    ASSERT_FALSE(dlg.WireFile().IsOpen());

    service.reads = {"Weather\r\nsun NNNN"};
    Pass();
    // Attempts at 0, 10 and 20 seconds failed; the one at 30 opened the file.
    EXPECT_EQ(clock.MonotonicMs() - start, 30000u);
    EXPECT_TRUE(dlg.WireFile().IsOpen());
    EXPECT_EQ(DecodeHeaderFrame(Data(), 1).slug, "Weather");
    const std::vector<std::string> status = Status();
    // One failure line for each of the three refused attempts.
    EXPECT_EQ(std::count(status.begin(), status.end(), "Cannot initialize the wire file " + DataPath()), 3);
    EXPECT_EQ(status.back(), "Received Weather");
    EXPECT_EQ(Box(1016), "No");
}

TEST_F(PipelineTest, CountersStartFromTheStoreTheReopenChecked) {
    // Start-up found no wire file and counted from a store it could not check.
    ASSERT_FALSE(dlg.WireFile().Open(DataPath(), false, static_cast<int>(kSlots)));
    dlg.WireCounters().Start(dlg.WireFile().GetNextStoryNumber(), dlg.WireFile().GetWritePos(),
                             dlg.WireFile().GetFrameCount());
    WriteNewStore(DataPath(), IndexPath());

    service.reads = {"Weather\r\nsun NNNN"};
    Pass();
    EXPECT_EQ(DecodeHeaderFrame(Data(), 1).number, 1);
    for (const std::string& line : Status()) {
        EXPECT_EQ(line.find("Index numbers not sequential"), std::string::npos) << line;
        EXPECT_EQ(line.find("Index Rewind"), std::string::npos) << line;
    }
    EXPECT_EQ(Box(1011), "2");
    EXPECT_EQ(Box(1012), "0");
    EXPECT_EQ(Box(1013), "0");
    // Header at frame 1, text at 2, break at 3.
    EXPECT_EQ(Box(1014), "3");
}

TEST_F(PipelineTest, OnHoldDumpNeverFollowsAPlantedLink) {
    OpenStore();
    // Creates the dump folders so that only the link stands in the way.
    ASSERT_TRUE(platform::MakeDirectory(dir / "Kestravon") && platform::MakeDirectory(dir / "Kestravon/Wire") &&
                platform::MakeDirectory(dir / "Kestravon/Wire/HalvFeed") &&
                platform::MakeDirectory(dir / "Kestravon/Wire/HalvFeed/OnHold") &&
                platform::MakeDirectory(dir / "Kestravon/Wire/HalvFeed/OnHold/7"));
    testsupport::WriteFileBytes(dir / "victim", "untouched");
    // The link sits exactly where the dump of the refused story would be written.
    ASSERT_EQ(::symlink((dir / "victim").c_str(), OnHoldPath(kAfterRetries).c_str()), 0);

    service.reads = {"Storm\r\nNNNN"};
    platform::ScopedFileFault fault([&](platform::FileOp op, const std::string& path) {
        return op == platform::FileOp::Write && path == DataPath() ? EIO : 0;
    });
    Pass();

    // The dump refused the link instead of writing through it, and the status names the folder it
    // could not write to.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "victim"), "untouched");
    const std::vector<std::string> status = Status();
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[status.size() - 2],
              "Story Storm not written to the wire file. Unable to write it to C:\\Kestravon\\Wire\\HalvFeed\\OnHold");
}

TEST_F(PipelineTest, RawDataBoxShowsWhatTheSelectedLineServiceRead) {
    struct Case {
        bool selected;
        int inputType;
        bool shown;
    };
    // Raw bytes show only for the selected service with input type 0 or 1; type 2 and an
    // unselected service leave box 1005 untouched.
    for (const Case c : {Case{true, 0, true}, Case{true, 1, true}, Case{true, 2, false}, Case{false, 0, false}}) {
        SCOPED_TRACE(testing::Message() << "selected " << c.selected << " input " << c.inputType);
        testsupport::RecordingView caseView;
        CHalvor32Dlg caseDlg{caseView};
        testsupport::FeedService caseService;
        caseService.m_nInputType = c.inputType;
        // No story completes: the bytes still show.
        caseService.reads = {"partial line\r\n"};
        caseDlg.ProcessService(&caseService, c.selected);
        EXPECT_EQ(caseView.controls.count(1005) == 1, c.shown);
        if (c.shown) {
            EXPECT_EQ(caseView.controls[1005], "partial line\r\n");
        }
    }
}

TEST_F(PipelineTest, RawDataBoxKeepsTheLast20Lines) {
    std::string lines;
    for (int i = 1; i <= 20; ++i)
        lines += "line " + std::to_string(i) + (i < 20 ? "\r\n" : "");
    service.reads = {lines, "\r\nline 21"};
    Pass(true);
    EXPECT_EQ(Box(1005), lines);
    Pass(true);
    EXPECT_EQ(Box(1005), lines.substr(lines.find("line 2\r\n")) + "\r\nline 21");
}

TEST_F(PipelineTest, RawDataBoxStaysBoundedWhenAFeedSendsNoLineFeeds) {
    // Lines end with a carriage return only, so the box cannot trim by line; it is cut to
    // kRawDataMaxChars from the front, keeping the newest bytes.
    const std::string crOnly(20000, 'x');
    service.reads = {crOnly + "\r", crOnly + "\r", "tail"};
    for (int i = 0; i < 3; ++i)
        Pass(true);
    const std::string box = Box(1005);
    EXPECT_EQ(box.size(), CStoryPipeline::kRawDataMaxChars);
    EXPECT_EQ(box.substr(box.size() - 5), "\rtail");
}

TEST_F(PipelineTest, IdleClockRunsOnMonotonicMilliseconds) {
    OpenStore();
    service.reads = {"Tick\r\nNNNN"};
    clock.Advance(1000);
    Pass();
    // The fixture's monotonic clock reads 5000 ms, so after advancing 1000 ms the story tick is
    // 6000.
    EXPECT_EQ(service.m_nLastStoryTick, 6000u);

    struct Case {
        int maxIdleMs;
        std::uint64_t idleFor;
        bool warned;
        bool due;
    };
    // 2^32 ms plus 30 s, more than 32 bits can count.
    const std::uint64_t beyond32Bits = 0x100000000ull + 30000;
    // A zero or negative maximum turns the warning off. An idle time equal to the maximum is not
    // yet due, but one millisecond more is. A warning already given is not repeated, and an idle
    // time past 32 bits is still due.
    for (const Case c : {Case{0, 999999, false, false}, Case{-60000, 999999, false, false},
                         Case{60000, 60000, false, false}, Case{60000, 60001, false, true},
                         Case{60000, 60001, true, false}, Case{60000, beyond32Bits, false, true}}) {
        SCOPED_TRACE(testing::Message() << c.maxIdleMs << " ms, idle " << c.idleFor);
        // A clock whose monotonic reading lies idleFor after the last story; ScopedClock makes the
        // pipeline use it for this case only.
        platform::ManualClock later(0, service.m_nLastStoryTick + c.idleFor);
        platform::ScopedClock useLater(later);
        service.m_nMaxIdleMs = c.maxIdleMs;
        service.m_bIdleWarned = c.warned ? 1 : 0;
        EXPECT_EQ(dlg.Pipeline().IdleWarningDue(service), c.due);
    }
}

} // namespace
