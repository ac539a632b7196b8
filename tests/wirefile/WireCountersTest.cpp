/*
 * Checks the counters a station keeps while it stores stories. Start takes the last index number,
 * the write position and the file's frame count, and each AfterStory compares the next number and
 * position with the previous ones. A number that does not follow on, or a position that goes back,
 * counts as a rewind, and a rewind in the wrong place also logs one line. Start comes first and
 * clears the counts.
 */
#include "WireBytes.h"
#include "wirefile/WireCounters.h"

#include <gtest/gtest.h>

using wirebytes::RecordingLog;

namespace {

TEST(WireCountersTest, IndexNumbersThatDoNotFollowOnAreRewinds) {
    struct Case {
        unsigned previous, next;
        std::vector<std::string> lines;
        unsigned rewinds;
    };
    const Case cases[] = {
        {5, 6, {}, 0},
        {0xFFFF, 0, {}, 1},  // a plain wrap still counts
        {0xFFFF, 5, {"ERROR! Incorrect Index Rewind: did not rewind to zero."}, 1},
        {7, 0, {"ERROR! Incorrect Index Rewind: early rewind."}, 1},
        {5, 9, {"ERROR! Index numbers not sequential:\r\n\tOld: 5\tNew: 9"}, 1},
        {0xFFFE, 0xFFFF, {}, 0},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        CWireCounters counters(log);
        // Write positions 10 to 12 over 2 frames follow on in every case, so only the index number
        // decides; 0xFFFF to 0 is the one wrap that logs nothing.
        counters.Start(static_cast<std::uint16_t>(c.previous), 10, 100);
        counters.AfterStory(static_cast<std::uint16_t>(c.next), 12, 2);
        EXPECT_EQ(log.Lines(), c.lines) << c.previous << " -> " << c.next;
        EXPECT_EQ(counters.IndexRewinds(), c.rewinds);
        EXPECT_EQ(counters.IndexNumber(), c.next);
        EXPECT_EQ(counters.WireFileRewinds(), 0u);
    }
}

// With 1000 frames a wrap is right only where previous plus frames lands modulo 1000: 997 + 3
// gives 0 and 990 + 12 gives 2, but 998 + 3 gives 1, not 5, and 10 + 3 never reaches the end.
TEST(WireCountersTest, WritePositionsBehindThePreviousOneAreWireFileRewinds) {
    struct Case {
        const char* name;
        unsigned previous, next, frames;
        std::vector<std::string> lines;
        unsigned rewinds;
    };
    // 1000 frames in the file.
    const Case cases[] = {
        {"no wrap", 10, 14, 3, {}, 0},
        {"ends on the last frame, break on frame 0", 997, 0, 3, {}, 1},
        {"10 before the end, 12 frames", 990, 2, 12, {}, 1},
        {"early", 10, 5, 3, {"ERROR! Early Wire File rewind from wire frame 10 (Hex a)\r\n"}, 1},
        {"wrong place after the wrap", 998, 5, 3,
         {"ERROR! Incorrect position in wire file after rewind.\r\n\tPos. 5 (Hex 5)\tExpected 1 (Hex 1)"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        CWireCounters counters(log);
        counters.Start(41, static_cast<std::uint16_t>(c.previous), 1000);
        counters.AfterStory(42, static_cast<std::uint16_t>(c.next), c.frames);
        EXPECT_EQ(log.Lines(), c.lines);
        EXPECT_EQ(counters.WireFileRewinds(), c.rewinds);
        EXPECT_EQ(counters.WritePos(), c.next);
        EXPECT_EQ(counters.IndexRewinds(), 0u);
    }
}

TEST(WireCountersTest, CountsAddUpAcrossStoriesAndStartClearsThem) {
    RecordingLog log;
    CWireCounters counters(log);
    // Trace: 998 + 3 wraps to 1, which is file rewind one; 0xFFFF to 0 is the index rewind; 3 + 2
    // is 5, so going back to 0 is early, which is file rewind two and the only logged line.
    counters.Start(0xFFFE, 998, 1000);
    counters.AfterStory(0xFFFF, 1, 3);  // break on frame 1
    counters.AfterStory(0, 3, 2);
    counters.AfterStory(1, 0, 2);  // early: 3 + 2 is not past the end
    EXPECT_EQ(counters.IndexRewinds(), 1u);
    EXPECT_EQ(counters.WireFileRewinds(), 2u);
    EXPECT_EQ(log.Lines().size(), 1u);
    counters.Start(7, 3, 1000);
    EXPECT_EQ(counters.IndexRewinds(), 0u);
    EXPECT_EQ(counters.WireFileRewinds(), 0u);
    EXPECT_EQ(counters.IndexNumber(), 7u);
    EXPECT_EQ(counters.WritePos(), 3u);
}

} // namespace
