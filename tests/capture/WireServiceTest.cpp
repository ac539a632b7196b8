/*
 * Tests CWireService, which captures a story one byte at a time through AddChar or all at once
 * through StoreStoryText, and then hands it out as fixed-size frames. The tests read and set its
 * public fields directly. Where end markers are used, each test calls SetEndMarkers before
 * ResetStory and only then feeds bytes. The frame tests always call BuildHeaderFrame before the
 * text and break frames. NextToken is checked as a tokenizer that never writes into the text it
 * walks.
 */
#include "capture/WireService.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Clock.h"

namespace {

using Frame = std::array<std::uint8_t, kFrameSize>;

// Feeds bytes until the story completes; the count fed at completion, or 0 when it never did.
int FeedUntilComplete(CWireService& service, const std::string& bytes) {
    // The count returned is 1-based, so a story that completes on the very first byte gives 1 and
    // stays distinct from the 0 that means it never completed.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (service.AddChar(bytes[i]))
            return static_cast<int>(i + 1);
    return 0;
}

std::string StoryText(const CWireService& service) {
    // The string is built from the stored length rather than from a terminator, so it also works
    // on a story that is still open and has no zero at its end yet.
    return std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength));
}

// all picks whether every used marker must have matched, in any order and each staying matched
// once seen, or whether the first match of any one marker ends the story.
struct MarkerCase {
    const char* name;
    const char* markers[3];
    bool all;
    std::string input;
    int completesAt;  // bytes fed when the story completes; 0 = never
};

class WireServiceMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(WireServiceMarkerTest, StoryEndsOnTheByteTheMarkersSay) {
    const MarkerCase& c = GetParam();
    CWireService service;
    service.SetEndMarkers(c.markers[0], c.markers[1], c.markers[2], c.all);
    service.ResetStory();

    EXPECT_EQ(FeedUntilComplete(service, c.input), c.completesAt);
    // An open story keeps every byte fed, while a completed one keeps exactly the bytes up to and
    // including the completing byte. For "abNNNNcd" that is 6 bytes.
    const int stored = c.completesAt == 0 ? static_cast<int>(c.input.size()) : c.completesAt;
    ASSERT_EQ(service.m_nStoryLength, stored);
    EXPECT_EQ(service.m_bStoryComplete, c.completesAt != 0);
    if (c.completesAt != 0) {
        // A completed story is zero-terminated right after its last stored byte.
        EXPECT_EQ(service.m_szStory[stored], '\0');
    }
}

// Worked cases: for AAB fed AAAB the third A breaks the partial AA and matching restarts without
// looking back, so it never completes. Out of order, CC ends at byte 2, BB at 5 and AA at 8,
// completing at 8. A null first marker leaves every marker unused, and a null second one hides the
// third. An empty marker text ends an any-mode story on byte 1 and counts as already matched in
// all mode.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireServiceMarkerTest,
    ::testing::Values(
        MarkerCase{"NoMarkers", {nullptr, nullptr, nullptr}, true, "NNNN$STOP\x04", 0},
        MarkerCase{"OneMarker", {"NNNN", nullptr, nullptr}, true, "abNNNNcd", 6},
        MarkerCase{"ZeroByteBreaksPartialMatch", {"NNNN", nullptr, nullptr}, false, std::string("NNN\0NNNN", 8), 8},
        MarkerCase{"NoBackUpAfterPartialMatch", {"AAB", nullptr, nullptr}, false, "AAAB", 0},
        MarkerCase{"AllThreeInOrder", {"A", "B", "C"}, true, "xAyBzCq", 6},
        MarkerCase{"AllThreeOutOfOrder", {"AA", "BB", "CC"}, true, "CCxBBxAAz", 8},
        MarkerCase{"AnyOfThree", {"AA", "BB", "CC"}, false, "xxBByAA", 4},
        MarkerCase{"AllCompletesAtLastStickyMatch", {"A", "B", nullptr}, true, "xBxA", 4},
        MarkerCase{"AnyCompletesAtFirstMatch", {"A", "B", nullptr}, false, "xBxA", 2},
        MarkerCase{"FirstMatcherUnused", {nullptr, "B", "C"}, false, "BBCC", 0},
        MarkerCase{"MatcherAfterUnusedOneIsNeverFed", {"A", nullptr, "C"}, false, "CCCA", 4},
        MarkerCase{"EmptyTextEndsAnyModeOnEveryByte", {"", "NNNN", nullptr}, false, "xy", 1},
        MarkerCase{"EmptyTextCountsAsMatchedInAllMode", {"", "NNNN", nullptr}, true, "xNNNN", 5}),
    [](const ::testing::TestParamInfo<MarkerCase>& info) { return std::string(info.param.name); });

TEST(WireServiceTest, MarkerSplitAcrossReadsCompletesOnTheLaterRead) {
    CWireService service;
    service.SetEndMarkers("\r\nNNNN", nullptr, nullptr, true);
    service.ResetStory();

    EXPECT_EQ(FeedUntilComplete(service, "Storm warning\r\nNN"), 0);
    // The partial "\r\nNN" from the first call carries over, so two more N bytes complete the
    // marker and the count restarts for this call.
    EXPECT_EQ(FeedUntilComplete(service, "NNnext"), 2);
    EXPECT_EQ(StoryText(service), "Storm warning\r\nNNNN");
    // STREQ passing on the raw buffer confirms the zero was written after the last byte.
    EXPECT_STREQ(service.m_szStory.get(), "Storm warning\r\nNNNN");
}

TEST(WireServiceTest, ZeroInputByteIsStoredAs80) {
    CWireService service;
    // Every byte after the zero is still stored, because the zero itself is kept as 0x80 rather
    // than ending the text.
    FeedUntilComplete(service, std::string("a\0b", 3));
    // The literal is split so that "\x80b" is not read as a single hex escape.
    EXPECT_EQ(StoryText(service), "a\x80" "b");
}

TEST(WireServiceTest, FullBufferCutsTheStoryAndTheNextStoryStillEndsWithZero) {
    CWireService service;
    service.SetEndMarkers("NNNN", nullptr, nullptr, true);
    service.ResetStory();
    const std::string filler(CWireService::kMaxStoryLength, 'x');

    // No marker appears, so the full buffer alone forces completion at exactly kMaxStoryLength
    // bytes.
    EXPECT_EQ(FeedUntilComplete(service, filler), CWireService::kMaxStoryLength);
    // The stored length tops out at 1048575, which leaves the last slot of the buffer for the
    // zero.
    EXPECT_EQ(service.m_nStoryLength, 1048575);
    EXPECT_EQ(service.m_szStory[1048575], '\0');
    // Fed on without a reset, the full story is handed out again and nothing runs past the end.
    EXPECT_TRUE(service.AddChar('y'));
    EXPECT_EQ(service.m_nStoryLength, 1048575);
    EXPECT_EQ(service.m_szStory[1048575], '\0');

    service.ResetStory();
    // ResetStory clears only the length and state, not the bytes. The strlen of 6 below therefore
    // proves that completion writes its own zero over the old x bytes.
    EXPECT_EQ(service.m_szStory[0], 'x') << "reset keeps the old bytes";
    EXPECT_EQ(FeedUntilComplete(service, "abNNNN"), 6);
    EXPECT_EQ(std::strlen(service.m_szStory.get()), 6u);

    // A story cut by its caller ends with a zero too.
    service.ResetStory();
    FeedUntilComplete(service, "abc");
    // A story ended by MarkStoryComplete rather than by a marker is zero-terminated as well.
    service.MarkStoryComplete();
    EXPECT_TRUE(service.m_bStoryComplete);
    EXPECT_STREQ(service.m_szStory.get(), "abc");
}

TEST(WireServiceTest, StoredTextIsCutToTheBuffer) {
    CWireService service;
    const std::string longText(CWireService::kStoryBufferSize + 10, 'q');
    // The text is cut to 1048575 bytes, the same limit that AddChar has.
    EXPECT_EQ(service.StoreStoryText(longText.data(), static_cast<int>(longText.size())), 1048575);
    EXPECT_EQ(service.m_szStory[1048575], '\0');

    // From inside the buffer, only up to the buffer's end.
    EXPECT_EQ(service.StoreStoryText(service.m_szStory.get() + 100, 1048575), 1048475);
    EXPECT_EQ(service.m_szStory[1048475], '\0');

    // StoreStoryText rewinds the text-frame position to 0 and marks the story complete.
    service.m_nTextPos = 50;
    EXPECT_EQ(service.StoreStoryText("hello", 5), 5);
    EXPECT_STREQ(service.m_szStory.get(), "hello");
    EXPECT_EQ(service.m_nTextPos, 0);
    EXPECT_TRUE(service.m_bStoryComplete);
}

TEST(WireServiceTest, NewServiceAndResetStoryStartFromTheDefaults) {
    CWireService service;
    // The wire type -1 reads as 0xFFFF in the 16-bit header field below.
    EXPECT_EQ(service.GetWireType(), -1);
    EXPECT_EQ(service.m_nMaxAgeInDays, 999);
    EXPECT_EQ(service.m_bCaptureEnabled, 1);
    EXPECT_FALSE(service.m_bEndMarkerUsed[0]);
    EXPECT_TRUE(service.m_bAllMarkersMustMatch);
    EXPECT_EQ(service.m_pszTokenPos, nullptr);
    EXPECT_EQ(service.GetStoryHeader()->wWireType, 0xFFFF);

    service.SetWireType(115);
    service.StoreStoryText("story", 5);
    tagStoryHeader* header = service.GetStoryHeader();
    header->cPriority = 'b';
    // The 24 characters plus the zero fill every byte of the slug, which lets the check after the
    // reset see whether it clears the whole field.
    std::strcpy(header->szSlug, "A_long_slug_of_24_chars_");
    header->wIndex = 7;
    service.m_nTextPos = 3;
    service.m_nStoryStart = 4;
    service.m_nBodyStart = 5;
    // ResetStory restores the header defaults but keeps the wire type that was set, 115.
    service.ResetStory();

    EXPECT_EQ(header->cPriority, 'z');
    EXPECT_EQ(header->cCategory, 'z');
    // The whole slug field is compared: "Unknown" followed by 18 zeros, so no leftover byte of the
    // old slug survives.
    EXPECT_EQ(std::string(header->szSlug, sizeof header->szSlug), std::string("Unknown") + std::string(18, '\0'));
    EXPECT_EQ(header->wIndex, 0);
    EXPECT_EQ(header->wWireType, 115);
    EXPECT_STREQ(header->szExt, "EXT");
    EXPECT_EQ(header->wVersion, 1);
    EXPECT_EQ(service.m_nStoryLength, 0);
    EXPECT_EQ(service.m_nTextPos, 0);
    EXPECT_EQ(service.m_nStoryStart + service.m_nBodyStart, 0);
    EXPECT_FALSE(service.m_bStoryComplete);
}

TEST(WireServiceTest, BaseServiceNeverYieldsAStory) {
    CWireService service;
    const std::uint8_t* raw = reinterpret_cast<const std::uint8_t*>("x");
    int count = 9;
    EXPECT_FALSE(service.ReadStory(&raw, &count));
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(count, 0);
    // ParseStory on the base service returns 0.
    EXPECT_EQ(service.ParseStory(), 0);
}

// The header frame is type byte 1 and the story index in little-endian order, followed by the
// header from offset 3. The 0xEE fill shows that every byte of the frame is written.
TEST(WireServiceTest, HeaderFrameHoldsTheHeaderLittleEndianWithTheBuildTime) {
    platform::ManualClock clock(platform::MakeLocalTime(2024, 3, 5, 14, 7, 30));
    platform::ScopedClock scoped(clock);
    CWireService service;
    service.SetWireType(0x0102);
    tagStoryHeader* header = service.GetStoryHeader();
    header->cPriority = 'b';
    header->cCategory = 'e';
    std::strcpy(header->szSlug, "Budget_talks");
    // The frame still carries "EXT" and version 1, not the "XYZ" and 7 written here.
    std::memcpy(header->szExt, "XYZ", 4);
    header->wVersion = 7;
    service.m_nStoryStart = 0x10305;  // only the low 16 bits are kept
    service.m_nBodyStart = 0x0407;
    service.SetStoryIndex(0x1234);
    service.SetStoryFrame(0xABCD);

    Frame frame;
    frame.fill(0xEE);
    service.BuildHeaderFrame(frame.data());

    Frame expected{};
    expected[0] = 1;
    expected[1] = 0x34, expected[2] = 0x12;
    std::uint8_t* h = expected.data() + 3;
    h[0] = 'b', h[1] = 'e';
    std::memcpy(h + 2, "Budget_talks", 12);
    // The time bytes are month, day, year minus 1900 (2024 gives 124), hour and minute. The 30
    // seconds of the clock appear nowhere in the frame.
    h[27] = 3, h[28] = 5, h[29] = 124, h[30] = 14, h[31] = 7;
    h[32] = 0xCD, h[33] = 0xAB;
    h[34] = 0x34, h[35] = 0x12;
    // The frame carries "EXT" and version 1 despite the "XYZ" and 7 written earlier.
    std::memcpy(h + 38, "EXT", 4);
    h[42] = 1, h[43] = 0;
    h[44] = 0x02, h[45] = 0x01;
    // Only the low 16 bits of 0x10305, which are 0x0305, appear in the frame.
    h[46] = 0x05, h[47] = 0x03;
    h[48] = 0x07, h[49] = 0x04;
    EXPECT_EQ(frame, expected);
}

// Each text frame is type byte 2, the story index in little-endian order and 253 text bytes. With
// 254 bytes of text, the second frame holds one byte followed by zero padding.
TEST(WireServiceTest, TextFramesCarry253BytesEachAndThenStop) {
    CWireService service;
    std::string text;
    for (int i = 0; i < 254; ++i)
        text += static_cast<char>('!' + i % 90);
    service.StoreStoryText(text.data(), 254);
    service.SetStoryIndex(0x0203);
    Frame frame;
    service.BuildHeaderFrame(frame.data());

    ASSERT_TRUE(service.BuildNextTextFrame(frame.data()));
    EXPECT_EQ(frame[0], 2);
    EXPECT_EQ(frame[1], 0x03);
    EXPECT_EQ(frame[2], 0x02);
    EXPECT_EQ(std::string(frame.begin() + 3, frame.end()), text.substr(0, 253));
    // m_nTextPos advances by the 253 bytes just framed.
    EXPECT_EQ(service.m_nTextPos, 253);

    frame.fill(0xEE);
    ASSERT_TRUE(service.BuildNextTextFrame(frame.data()));
    EXPECT_EQ(frame[3], static_cast<std::uint8_t>(text[253]));
    EXPECT_EQ(std::string(frame.begin() + 4, frame.end()), std::string(252, '\0'));

    frame.fill(0xEE);
    // Once the text is used up, the call returns false but still writes the type byte and a zero
    // payload.
    EXPECT_FALSE(service.BuildNextTextFrame(frame.data()));
    EXPECT_EQ(frame[0], 2);
    EXPECT_EQ(std::string(frame.begin() + 3, frame.end()), std::string(253, '\0'));

    service.ResetStory();
    // After ResetStory the text position and length are 0, so there is nothing to frame.
    EXPECT_FALSE(service.BuildNextTextFrame(frame.data()));
}

TEST(WireServiceTest, BreakFrameCarriesTheNextStoryNumber) {
    // The break frame carries the index plus one in little-endian order. 0x00FF carries over into
    // the high byte, and 0xFFFF wraps to 0.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {{5, 6}, {0x00FF, 0x0100}, {0xFFFF, 0}};
    for (const auto& [index, next] : cases) {
        CWireService service;
        service.SetStoryIndex(index);
        Frame frame;
        service.BuildHeaderFrame(frame.data());
        frame.fill(0xEE);
        service.BuildBreakFrame(frame.data());

        Frame expected{};
        expected[0] = 4;
        expected[1] = static_cast<std::uint8_t>(next & 0xFF);
        expected[2] = static_cast<std::uint8_t>(next >> 8);
        EXPECT_EQ(frame, expected) << "after story " << index;
    }
}

TEST(WireServiceTest, NextTokenWalksTheTextWithoutWritingIntoIt) {
    CWireService service;
    service.StoreStoryText("a,,b", 4);
    char* text = service.m_szStory.get();

    // In "a,,b" the doubled comma yields no empty token: the second call skips straight to "b" at
    // offset 3.
    EXPECT_EQ(service.NextToken(text, ","), text);
    EXPECT_EQ(service.NextToken(nullptr, ","), text + 3);
    EXPECT_EQ(service.NextToken(nullptr, ","), nullptr);
    // The text is unchanged, which shows that no delimiter was overwritten with a zero.
    EXPECT_STREQ(text, "a,,b");
    // Null delimiters give no token.
    EXPECT_EQ(service.NextToken(text, nullptr), nullptr);

    // Several delimiters, leading ones skipped.
    service.StoreStoryText(" ;x; y", 6);
    EXPECT_EQ(service.NextToken(text, " ;"), text + 2);
    EXPECT_EQ(service.NextToken(nullptr, " ;"), text + 5);

    // A text of delimiters only gives nothing and keeps the old position.
    char delimitersOnly[] = ";;";
    service.NextToken(text, " ;");
    EXPECT_EQ(service.NextToken(delimitersOnly, ";"), nullptr);
    // The text of delimiters only gives nullptr without replacing the saved position, so a
    // continuing call resumes in the earlier text at offset 5.
    EXPECT_EQ(service.NextToken(nullptr, " ;"), text + 5);

    CWireService fresh;
    // A fresh service with no earlier text gives nullptr for a continuing call.
    EXPECT_EQ(fresh.NextToken(nullptr, ","), nullptr);
}

} // namespace
