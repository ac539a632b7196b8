// AddChars against AddChar a byte at a time: on random input with random end markers the two
// services take the same bytes, complete the same stories at the same byte and hold the same text,
// matcher states and verdicts, including the no-back-up matcher, the full-buffer cut and the zero
// byte stored as 0x80.
#include "capture/WireService.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

class BulkFeed {
public:
    explicit BulkFeed(std::uint32_t seed) : m_random(seed) {}

    std::uint32_t Pick(std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(m_random);
    }

    // A marker over a few letters so that partial and whole matches happen; sometimes empty, or
    // longer than the matcher keeps.
    std::string Marker(const std::string& letters) {
        if (Pick(0, 19) == 0)
            return {};
        const std::uint32_t length = Pick(0, 29) == 0 ? Pick(80, 100) : Pick(1, 6);
        std::string marker;
        for (std::uint32_t i = 0; i < length; ++i)
            marker += letters[Pick(0, static_cast<std::uint32_t>(letters.size() - 1))];
        return marker;
    }

    // Text over letters (with the markers' own among them), zero bytes and 0x80, with the markers
    // dropped in now and then.
    std::string Input(std::size_t size, const std::string& letters, const std::string markers[3]) {
        std::string input;
        while (input.size() < size) {
            const std::uint32_t what = Pick(0, 99);
            if (what < 2 && !markers[what % 3].empty())
                input += markers[what % 3];
            else if (what < 4)
                input += '\0';
            else if (what < 5)
                input += '\x80';
            else
                input += letters[Pick(0, static_cast<std::uint32_t>(letters.size() - 1))];
        }
        return input;
    }

private:
    std::mt19937 m_random;
};

void ExpectSameState(const CWireService& bulk, const CWireService& single) {
    ASSERT_EQ(bulk.m_nStoryLength, single.m_nStoryLength);
    EXPECT_EQ(bulk.m_bStoryComplete, single.m_bStoryComplete);
    const std::size_t stored = static_cast<std::size_t>(single.m_nStoryLength) + (single.m_bStoryComplete ? 1 : 0);
    EXPECT_EQ(std::memcmp(bulk.m_szStory.get(), single.m_szStory.get(), stored), 0);
    for (int i = 0; i < CWireService::kEndMarkerCount; ++i) {
        EXPECT_EQ(bulk.m_EndMarkers[i].m_bMatched, single.m_EndMarkers[i].m_bMatched) << i;
        EXPECT_EQ(bulk.m_EndMarkers[i].m_nMatchPos, single.m_EndMarkers[i].m_nMatchPos) << i;
    }
}

// Feeds one input both ways, in random pieces, resetting after most completed stories as the
// pipeline does and sometimes feeding on into a complete story as a careless caller would, also
// into one a service marked complete itself.
void FeedBothWays(BulkFeed& feed, const std::string& input, CWireService& bulk, CWireService& single) {
    std::size_t at = 0;
    while (at < input.size()) {
        const int piece = static_cast<int>(std::min<std::size_t>(input.size() - at, feed.Pick(0, 1) ? feed.Pick(1, 40) : feed.Pick(1, 70000)));
        const int taken = bulk.AddChars(input.data() + at, piece);
        int expected = 0;
        bool complete = false;
        while (expected < piece && !complete)
            complete = single.AddChar(input[at + static_cast<std::size_t>(expected++)]);
        ASSERT_EQ(taken, expected) << "at byte " << at;
        ExpectSameState(bulk, single);
        if (::testing::Test::HasFailure())
            return;
        at += static_cast<std::size_t>(taken);
        if (complete && feed.Pick(0, 9) != 0) {
            bulk.ResetStory();
            single.ResetStory();
        } else if (!complete && feed.Pick(0, 49) == 0) {
            // A service that cuts its stories itself.
            bulk.MarkStoryComplete();
            single.MarkStoryComplete();
        }
    }
}

TEST(WireServiceBulkTest, AddCharsMatchesAddCharOnRandomInputAndMarkers) {
    BulkFeed feed(1103);
    std::size_t total = 0;
    for (int round = 0; total < 4'000'000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string letters = feed.Pick(0, 1) ? "ABN\r\n$" : "ABCDEFGHNSTOP\r\n$\x04 ";
        std::string markers[3];
        const char* used[3] = {};
        for (int i = 0; i < 3; ++i) {
            markers[i] = feed.Marker(letters);
            if (feed.Pick(0, 4) != 0)
                used[i] = markers[i].c_str();
        }
        const bool all = feed.Pick(0, 1) == 0;
        CWireService bulk, single;
        for (CWireService* s : {&bulk, &single}) {
            s->SetEndMarkers(used[0], used[1], used[2], all);
            s->ResetStory();
        }
        const std::string input = feed.Input(feed.Pick(1, 200'000), letters, markers);
        FeedBothWays(feed, input, bulk, single);
        total += input.size();
        if (HasFailure())
            return;
    }
}

// Without a marker that can match, only the full buffer ends a story: 1048575 bytes, then a zero.
TEST(WireServiceBulkTest, AddCharsCutsAFullBufferWhereAddCharDoes) {
    BulkFeed feed(7);
    const std::string letters = "abc";
    const std::string markers[3] = {"NNNN", "", ""};
    const std::string input = feed.Input(3 * CWireService::kStoryBufferSize, letters, markers);
    for (const char* marker : {static_cast<const char*>(nullptr), "\x04"}) {
        CWireService bulk, single;
        for (CWireService* s : {&bulk, &single}) {
            s->SetEndMarkers(marker, nullptr, nullptr, false);
            s->ResetStory();
        }
        FeedBothWays(feed, input, bulk, single);
        bulk.ResetStory();
        EXPECT_EQ(bulk.AddChars(input.data(), CWireService::kStoryBufferSize), CWireService::kMaxStoryLength);
        EXPECT_EQ(bulk.m_nStoryLength, CWireService::kMaxStoryLength);
        EXPECT_TRUE(bulk.m_bStoryComplete);
        EXPECT_EQ(bulk.m_szStory[CWireService::kMaxStoryLength], '\0');
    }
}

TEST(WireServiceBulkTest, ANewServiceHoldsAnEmptyTextEndedByAZero) {
    CWireService service;
    EXPECT_EQ(service.m_nStoryLength, 0);
    EXPECT_STREQ(service.m_szStory.get(), "");
}

} // namespace
