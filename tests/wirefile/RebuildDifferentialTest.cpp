// The store's one-pass rebuild against the frame-by-frame reference: the same data file and the
// same index, byte for byte, on the layouts the other tests use and on randomly made and damaged
// stores; and every rebuilt store passes its check, takes a story and passes again after a reopen.
#include "ReferenceRebuild.h"
#include "WireStoreFixture.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

#include <gtest/gtest.h>
#include <random>

using namespace wirebytes;

namespace {

struct Layout {
    // The whole data file; its length fixes the ring size.
    std::string name;
    std::string data;  // the whole data file
    // Passed both to Open and to the reference rebuild as the index's slot count.
    int storyCount;
};

std::string Frames(const std::vector<std::string>& frames, std::size_t total) {
    std::string bytes = Joined(frames);
    // Pads with zero frames up to total; resize would also drop frames past total.
    bytes.resize(total * kFrame, '\0');
    return bytes;
}

// Rebuilds copies of one data file both ways, compares them, then checks, appends and checks the
// fast one's result after a reopen.
void ExpectSameRebuild(const Layout& layout, std::size_t appendBytes) {
    SCOPED_TRACE(layout.name);
    // Thousands of stores, each synced three times: in memory where the machine has a folder for it.
    testsupport::TempDir dir(platform::PathExists("/dev/shm/") ? "/dev/shm/" : "/tmp/");
    // Two copies of the same bytes, so both rebuilds start from identical data.
    const std::string refData = dir / "REF.DAT", fastData = dir / "FAST.DAT";
    testsupport::WriteFileBytes(refData, layout.data);
    testsupport::WriteFileBytes(fastData, layout.data);
    RecordingLog log;
    {
        // Kept in its own scope, so it is destroyed before the fast rebuild opens its copy.
        CWireFile reference(log, nullptr);
        ASSERT_TRUE(reference.Open(refData, false, layout.storyCount));
        ReferenceRebuild(reference, layout.storyCount);
    }
    CWireFile fast(log, nullptr);
    ASSERT_TRUE(fast.Open(fastData, false, layout.storyCount));
    ASSERT_TRUE(fast.RebuildIndex());
    // Compared whole, not with EXPECT_EQ, so a difference does not print 16 MiB.
    const std::string expectedData = testsupport::ReadFileBytes(refData);
    const std::string data = testsupport::ReadFileBytes(fastData);
    if (data != expectedData) {
        // Reports only the frame holding the first byte that differs.
        std::size_t at = 0;
        while (data[at] == expectedData[at])
            ++at;
        ADD_FAILURE() << "data files differ in frame " << at / kFrame;
    }
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "FAST.IDX"), testsupport::ReadFileBytes(dir / "REF.IDX"));

    ASSERT_TRUE(fast.CheckIndex());
    const std::uint16_t number = fast.GetNextStoryNumber();
    const std::uint16_t at = fast.GetWritePos();
    // A story the ring can hold with its break.
    const std::size_t maxText = std::size_t{fast.GetFrameCount() - 2} * kTextBytesPerFrame;
    const StoryFrames story = MakeStory(number, at, StoryText(std::min(appendBytes, maxText)), "After");
    ASSERT_TRUE(fast.AppendStory(story.header, story.text, story.breakFrame));
    fast.CloseIndexFile();
    CWireFile reopened(log, nullptr);
    ASSERT_TRUE(reopened.Open(fastData, false, layout.storyCount));
    ASSERT_TRUE(reopened.CheckIndex());
    // The cast makes the number wrap, so after 0xFFFF the next is 0.
    EXPECT_EQ(reopened.GetNextStoryNumber(), static_cast<std::uint16_t>(number + 1));
    // One log serves both rebuilds, the append and the reopen, and none of them may write to it.
    EXPECT_TRUE(log.Lines().empty());
}

// A full-size store of 4-frame stories whose break lies near the end, as the benchmark uses it.
std::string BigStore(std::uint16_t firstNumber, bool withBreak) {
    std::vector<std::string> frames;
    std::uint16_t number = firstNumber;
    // The loop ends with between one and four frames left after the last story, for the break and
    // any zeros.
    while (frames.size() + 4 < kMaxFrames) {
        // Each header names its own frame as the header frame.
        frames.push_back(HeaderFrame(number, static_cast<std::uint16_t>(frames.size())));
        for (int i = 0; i < 3; ++i)
            frames.push_back(TextFrame(number, "text"));
        // Starting at 0xF000, the 16-bit number wraps past 0xFFFF partway through the store.
        ++number;
    }
    if (withBreak)
        frames.push_back(BreakFrame(number));
    return Frames(frames, kMaxFrames);
}

class RebuildDifferentialTest : public ::testing::Test {
protected:
    // A clock that does not move on its own, so a placeholder written by either rebuild carries
    // the same time and the data files can match byte for byte.
    platform::ManualClock clock{platform::MakeLocalTime(2024, 3, 9, 17, 42, 0)};
    platform::ScopedClock useClock{clock};
};

TEST_F(RebuildDifferentialTest, MatchesTheReferenceOnTheLayoutsTheTestsKnow) {
    const std::string zero(kFrame, '\0'), allFF(kFrame, '\xFF');
    // h1 names frame 2, the place it takes in the layouts below.
    const std::string h0 = HeaderFrame(0, 0, "Zero"), t0 = TextFrame(0, "zero text"), h1 = HeaderFrame(1, 2, "One");
    const std::string full(253, 'x');  // a text frame the story's text goes on from
    std::string fresh = HeaderFrame(0, 0, "Unknown") + BreakFrame(1);
    // Laid out as the tool lays out a new store: a placeholder, its break, then zeros.
    fresh.resize(kNewStoreFrames * kFrame, '\0');
    const Layout layouts[] = {
        {"small store", Frames({h0, t0, h1, TextFrame(1, "one a"), TextFrame(1, "one b"), BreakFrame(2)}, 16), 4},
        {"new store", fresh, 8},
        {"numbers jump from 8 back to 3",
         Frames({HeaderFrame(7, 0), TextFrame(7, "a"), HeaderFrame(8, 2), TextFrame(8, "b"), HeaderFrame(3, 4),
                 FrameBytes(9, 3), TextFrame(3, "c"), TextFrame(3, "d")}, 8), 8},
        {"0xFFFE, 0xFFFF, 0, 1 run on",
         Frames({HeaderFrame(0xFFFE, 0), HeaderFrame(0xFFFF, 1), TextFrame(0xFFFF, "a"), HeaderFrame(0, 3),
                 HeaderFrame(1, 4), TextFrame(1, "b"), HeaderFrame(0xFFF0, 6), TextFrame(0xFFF0, "old")}, 8), 8},
        {"no jump: the ring ends at frame 0",
         Frames({HeaderFrame(5, 0), TextFrame(5, "a"), TextFrame(5, "b"), HeaderFrame(6, 3), TextFrame(6, "c"),
                 TextFrame(6, "d")}, 6), 8},
        {"more stories than slots",
         Frames({HeaderFrame(1, 0, "One"), HeaderFrame(2, 1, "Two"), HeaderFrame(3, 2, "Three"), BreakFrame(4)}, 4), 2},
        {"top story across the end of the file",
         Frames({TextFrame(0xFFFF, "end"), BreakFrame(0), HeaderFrame(0xFFFD, 2), TextFrame(0xFFFD, "x"),
                 HeaderFrame(0xFFFE, 4), TextFrame(0xFFFE, "y"), HeaderFrame(0xFFFF, 6), TextFrame(0xFFFF, "start")}, 8), 3},
        {"zeroed frame inside the newest story", Frames({h0, t0, h1, TextFrame(1, "a"), zero, TextFrame(1, "c"), BreakFrame(2)}, 16), 4},
        {"0xFF frame inside the newest story", Frames({h0, t0, h1, TextFrame(1, "a"), allFF, TextFrame(1, "c"), BreakFrame(2)}, 16), 4},
        {"0xFF frame over the newest header", Frames({h0, t0, allFF, TextFrame(1, "a"), BreakFrame(2)}, 16), 4},
        {"a break carrying the newest number", Frames({h0, t0, h1, TextFrame(1, "a"), BreakFrame(1)}, 16), 4},
        {"an old header that would pass for the newest",
         Frames({HeaderFrame(100, 0, "Stale"), TextFrame(100, "s"), h1, BreakFrame(2)}, 16), 4},
        {"all zero", Frames({}, 16), 4},
        {"all 0xFF", std::string(16 * kFrame, '\xFF'), 4},
        {"two frames, one story and no break", Frames({HeaderFrame(0, 0), TextFrame(0, "a")}, 2), 1},
        {"a story over the whole ring", Frames({HeaderFrame(9, 0), TextFrame(9, "a"), TextFrame(9, "b")}, 3), 2},
        {"a story cut short by a full disk",
         Frames({h0, t0, h1, TextFrame(1, full), TextFrame(1, full), TextFrame(0x1234, "old")}, 16), 4},
        {"a cut story over the whole ring", Frames({HeaderFrame(9, 0), TextFrame(9, full), TextFrame(9, full)}, 3), 2},
        {"a cut story with a whole one before it across the end of the file",
         Frames({TextFrame(4, full), TextFrame(4, "end"), HeaderFrame(5, 2), TextFrame(5, full), TextFrame(3, "old"),
                 HeaderFrame(4, 5)}, 6), 3},
        {"only cut stories", Frames({HeaderFrame(1, 0), TextFrame(1, full), HeaderFrame(2, 2), TextFrame(2, full)}, 4), 2},
        {"full-size store, break near the end", BigStore(0, true), 2048},
        {"full-size store without a break, numbers wrapping", BigStore(0xF000, false), 2048},
    };
    for (const Layout& layout : layouts)
        ExpectSameRebuild(layout, 600);
}

// Stores written as the station writes them, with a random ring size, story lengths and first
// number, then damaged as crashes and disks damage them.
class RandomStore {
public:
    // The fixed seed makes every run build the same stores.
    explicit RandomStore(std::uint32_t seed) : m_random(seed) {}

    Layout Next(int round) {
        const std::uint32_t sizes[] = {2, 3, 4, 5, 8, 16, 33, 128, 129, 255, 256, 257, 300, 513};
        // A quarter of the rounds take any size from 2 to 700; the rest take a size from the list,
        // which clusters around powers of two.
        const std::uint32_t frames = Pick(0, 3) == 0 ? Pick(2, 700) : sizes[Pick(0, std::size(sizes) - 1)];
        std::vector<std::string> ring(frames, Fill());
        const std::uint16_t wraps[] = {0, 0x7FF0, 0xBFF0, 0xFFF0};
        // Half the rounds start within 16 of a wrap point, so numbers cross their boundaries.
        std::uint16_t number = static_cast<std::uint16_t>(Pick(0, 1) ? wraps[Pick(0, 3)] + Pick(0, 15) : Pick(0, 0xFFFF));
        std::uint32_t pos = Pick(0, frames - 1);
        // Up to three times the ring's size is written, so older stories are overwritten as the
        // ring wraps.
        const std::uint32_t total = Pick(1, 3 * frames);
        std::uint32_t newestHeader = pos;
        std::uint32_t newestLength = 1;
        for (std::uint32_t written = 0; written < total; ++number) {
            // Text is capped at frames minus 2, so the header and the break always fit.
            const std::uint32_t text = std::min<std::uint32_t>(Pick(0, 1) ? Pick(0, 4) : Pick(0, 254), frames - 2);
            newestHeader = pos;
            newestLength = text + 1;
            ring[pos] = HeaderFrame(number, static_cast<std::uint16_t>(pos), "S" + std::to_string(number));
            for (std::uint32_t i = 1; i <= text; ++i)
                ring[(pos + i) % frames] = TextFrame(number, "t");
            pos = (pos + text + 1) % frames;
            written += text + 1;
        }
        // The break carries the number the next story would take.
        ring[pos] = BreakFrame(number);

        const int damages = Pick(0, 3);
        for (int d = 0; d < damages; ++d) {
            // Half of the damages land on the newest story or on the frame just after it.
            const std::uint32_t at = Pick(0, 1) ? (newestHeader + Pick(0, newestLength)) % frames : Pick(0, frames - 1);
            switch (Pick(0, 7)) {
            case 0: ring[at] = std::string(kFrame, '\0'); break;
            case 1: ring[at] = std::string(kFrame, '\xFF'); break;
            case 2:  // a torn append: a new story's first frames over the break, no break after them
                for (std::uint32_t i = 0, n = Pick(1, 4); i < n; ++i)
                    ring[(pos + i) % frames] = i == 0 ? HeaderFrame(number, static_cast<std::uint16_t>(pos)) : TextFrame(number, "torn");
                break;
            case 3: ring[at] = FrameBytes(static_cast<std::uint8_t>(Pick(0, 255)), static_cast<std::uint16_t>(Pick(0, 0xFFFF))); break;
            // A type-1 frame carrying the newest story's number, whose header field points at any
            // frame from 0 to frames.
            case 4: ring[at] = FrameBytes(1, number - 1, HeaderBytes(number - 1, static_cast<std::uint16_t>(Pick(0, frames)))); break;
            case 5: ring[at] = BreakFrame(static_cast<std::uint16_t>(Pick(0, 0xFFFF))); break;
            case 6: ring[at] = HeaderFrame(static_cast<std::uint16_t>(Pick(0, 0xFFFF)), static_cast<std::uint16_t>(at), "Stray"); break;
            default: ring[at] = TextFrame(static_cast<std::uint16_t>(number - Pick(0, 2)), "stray"); break;
            }
        }
        // Slot counts from a single slot up to 2048, so some stores hold more stories than slots.
        const int counts[] = {1, 2, 3, 5, 8, 64, 2048};
        return {"random store " + std::to_string(round) + " of " + std::to_string(frames) + " frames",
                Frames(ring, frames), counts[Pick(0, std::size(counts) - 1)]};
    }

    // Half of the appends are small; the rest can exceed any ring and are capped in
    // ExpectSameRebuild.
    std::size_t StoryBytes() { return Pick(0, 1) ? Pick(0, 600) : Pick(0, 70000); }

private:
    std::uint32_t Pick(std::uint32_t low, std::uint32_t high) {
        // Both ends are included.
        return std::uniform_int_distribution<std::uint32_t>(low, high)(m_random);
    }
    // What an unused part of a data file holds.
    std::string Fill() {
        switch (Pick(0, 2)) {
        case 0: return std::string(kFrame, '\0');
        case 1: return std::string(kFrame, '\xFF');
        default: return TextFrame(static_cast<std::uint16_t>(Pick(0, 0xFFFF)), "old");
        }
    }
    std::mt19937 m_random;
};

TEST_F(RebuildDifferentialTest, MatchesTheReferenceOnRandomDamagedStores) {
    RandomStore stores(20240309);
    for (int round = 0; round < 2000; ++round) {
        const Layout layout = stores.Next(round);
        ExpectSameRebuild(layout, stores.StoryBytes());
        // Stops at the first failing store, so the output stays readable and the round number in
        // the trace points at it.
        if (HasFatalFailure() || HasFailure())
            break;
    }
}

} // namespace
