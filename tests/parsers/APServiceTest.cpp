/*
 * Tests how CAPService parses stories across wire types. It covers the header fields (priority,
 * category, slug), the story and body offsets, the keep or drop verdict, slug accent conversion,
 * each type's end markers, the Store and Reject exits, and random input. Most stories are loaded
 * with LoadAfter right after a longer earlier story, so leftover buffer bytes past the new story's
 * end would satisfy the header rules. The expected results therefore only hold if parsing stops at
 * m_nStoryLength. 'z' for priority or category and "Unknown" for the slug are what the cases
 * expect where that field was not found.
 */
#include "WireCases.h"

#include "parsers/APService.h"
#include "app/FeedReaders.h"

#include <gtest/gtest.h>

#include "support/ServiceContext.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace wirecases;

// Vertical tab is the byte that starts an accent sequence in a slug.
const std::string VT = "\x0b";
// Unit separator comes before the LF that ends the start line; without an LF after it the header
// is not found.
const std::string US = "\x1f";

// Two bytes of line noise, then the start sequence: the first SYN is at offset 2, the header
// line begins at offset 13.
const std::string kStart = "ab" + SYN + SYN + SOH + "x12" + US + "y34" + LF;

// An IRN story: SOH at offset 2, the mark at places 2 to 4, the slug at places 84 to 107 and the
// category code at places 115 to 117 after the SOH.
std::string IrnStory(const std::string& mark, const std::string& slug, const std::string& code) {
    // Places count from the SOH: SOH is place 0, "X" place 1, and the three-byte mark places 2 to
    // 4. Index = 2 + place because of the CR LF in front.
    std::string story = CR + LF + SOH + "X" + mark;
    // Pads with dots up to place 84, so the slug lands in its column whatever the mark's length.
    story.resize(2 + 84, '.');
    story += slug;
    // Pads the slug out to place 115. A 24-byte slug ends exactly at place 107, so the dots fill
    // 108 to 114.
    story.resize(2 + 115, '.');
    return story + code + " and the story text";
}

// Exactly 24 bytes, two blanks included, so it fills places 84 to 107 with nothing to cut.
const std::string kIrnSlug = "SPORTS ROUNDUP  FRIDAY  ";

// Earlier stories leave their bytes in the buffer; a parser that read past the new story's end
// would find every header rule satisfied there.
std::string EarlierApStory() {
    // Built from the same header as the first case, with blanks padding it to 400 bytes.
    std::string story = kStart + "u i SLUG-ONE more text" + STX + "body";
    story.resize(400, ' ');
    return story;
}
// Used for IRN stories cut short, so the bytes past their end are a complete IRN story with a
// different code.
std::string EarlierIrnStory() { return IrnStory("IRN", kIrnSlug, "pp4") + std::string(300, ' '); }

// One row of the parameterised test. storyStart and bodyStart are byte offsets into the story;
// kept is the verdict expected from ParseStory.
struct ParseCase {
    std::string name;
    int wireType;
    std::string bytes;
    char priority;
    char category;
    std::string slug;
    int storyStart;
    int bodyStart;
    bool kept;
    std::string earlier = EarlierApStory();
};

// Makes a failing case print only its name rather than its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class APServiceParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(APServiceParseTest, HeaderFieldsAndVerdict) {
    const ParseCase& c = GetParam();
    CAPService service(Station(), static_cast<std::uint16_t>(c.wireType), CreateFeedReader(c.wireType, Station()));
    // Loads the earlier story first, then the case's bytes over it, leaving the earlier bytes
    // beyond the new length.
    LoadAfter(service, c.earlier, c.bytes);

    // A nonzero result from ParseStory means the story is kept.
    EXPECT_EQ(service.ParseStory() != 0, c.kept);
    const tagStoryHeader* header = service.GetStoryHeader();
    EXPECT_EQ(header->cPriority, c.priority);
    EXPECT_EQ(header->cCategory, c.category);
    EXPECT_EQ(std::string(header->szSlug), c.slug);
    EXPECT_EQ(service.m_nStoryStart, c.storyStart);
    EXPECT_EQ(service.m_nBodyStart, c.bodyStart);
    // Parsing leaves the stored text untouched: the buffer still holds exactly the case's bytes.
    EXPECT_EQ(std::string(service.m_szStory.get(), static_cast<std::size_t>(service.m_nStoryLength)), c.bytes);
}

// Body start worked for the first row: 13 bytes of start sequence, then 22 bytes of header text,
// put STX at 35 and the body at 36.
std::vector<ParseCase> ParseCases() {
    const std::string irnFull = IrnStory("IRN", kIrnSlug, "spt");
    return {
        // name, type, bytes, priority, category, slug, story start, body start, kept
        {"LettersSlugAndOffsets", 0, kStart + "u i SLUG-ONE more text" + STX + "body", 'u', 'i', "SLUG-ONE", 2, 36, true},
        {"UpperCaseLettersLowered", 0, kStart + "U I SLUG-ONE more text" + STX + "body", 'u', 'i', "SLUG-ONE", 2, 36, true},
        {"NoBlankAfterCategory", 0, kStart + "u iSLUG-ONE" + STX + "body-text", 'u', 'i', "Unknown", 2, 0, false},
        {"SlugCutAt24", 0, kStart + "u i ABCDEFGHIJKLMNOPQRSTUVWXYZ1234 more", 'u', 'i', "ABCDEFGHIJKLMNOPQRSTUVWX", 2, 0, true},
        {"SlugStopsAtCr", 0, kStart + "r a SLUG" + CR + LF + "more text", 'r', 'a', "SLUG", 2, 0, true},
        {"SlugKeepsWindows1252Bytes", 0, kStart + "r a CAF\xC9 text", 'r', 'a', "CAF\xC9", 2, 0, true},
        {"NoSyn", 0, "x" + SOH + "x12" + US + LF + "u i SLUG more text", 'z', 'z', "Unknown", 0, 0, false},
        {"SohOnlyBeforeSyn", 0, SOH + "ab" + SYN + US + LF + "u i SLUG more text", 'z', 'z', "Unknown", 3, 0, false},
        {"NoLfAfterUs", 0, SYN + SOH + US + "u i SLUG more text and more", 'z', 'z', "Unknown", 0, 0, false},
        {"FourteenBytesDropped", 0, SYN + SOH + US + LF + "u i AB xyz", 'u', 'i', "AB", 0, 0, false},
        {"Type105FifteenBytesKept", 105, "r a SLUG 123456", 'r', 'a', "SLUG", 0, 0, true},
        {"Type105FourteenBytesDropped", 105, "r a SLUG 12345", 'r', 'a', "SLUG", 0, 0, false},
        {"Type98WithoutSynSynSoh", 98, "ab" + SYN + SOH + "x12" + US + "y34" + LF + "u i SLUG-ONE more text", 'u', 'i', "SLUG-ONE", 2, 0, false},
        {"Type98WithSynSynSoh", 98, kStart + "u i SLUG-ONE more text", 'u', 'i', "SLUG-ONE", 2, 0, true},
        {"Type15SlugAfterStx", 15, kStart + "u i xx yy" + STX + "TWO WORD SLUG" + CR + LF + "text", 'u', 'i', "TWO WORD SLUG", 2, 23, true},
        {"Type15SlugStopsOutsidePrintable", 15, kStart + "u i x" + STX + "CAF\xC9 AU LAIT", 'u', 'i', "CAF", 2, 19, true},
        {"Type15WithoutStx", 15, kStart + "u i TWO WORD SLUG and text", 'u', 'i', "Unknown", 2, 0, false},
        {"Type67PriorityE", 67, kStart + "b i SLUG more text", 'e', 'i', "SLUG", 2, 0, true},
        {"Type38Accent", 38, kStart + "u i NI" + VT + "~noS more", 'u', 'i', "NI\xA4oS", 2, 0, true},
        {"Type39AccentWithSecondVt", 39, kStart + "u i JOS" + VT + "'" + VT + "e more", 'u', 'i', "JOS\x82", 2, 0, true},
        {"StxAsLastByteGivesNoBody", 0, kStart + "u i SLUG more text" + STX, 'u', 'i', "SLUG", 2, 0, true},
        {"BodyStartNearTheEndZeroed", 0, kStart + "u i SLUG more tex" + STX + "x", 'u', 'i', "SLUG", 2, 0, true},
        // Shorter than the earlier story's header: what lies past the end is absent.
        {"EndsAfterHeaderLf", 0, kStart, 'z', 'z', "Unknown", 2, 0, false},
        {"EndsAfterPriority", 0, kStart + "u", 'u', 'z', "Unknown", 2, 0, false},
        {"EndsBeforeSlugBlank", 0, kStart + "u i", 'u', 'i', "Unknown", 2, 0, false},
        {"EndsAfterSlugBlank", 0, kStart + "u i ", 'u', 'i', "", 2, 0, true},
        {"EndsBeforeStx", 0, kStart + "u i SLUG-ONE more text", 'u', 'i', "SLUG-ONE", 2, 0, true},
        {"Type15EndsBeforeStx", 15, kStart + "u i xx yy ", 'u', 'i', "Unknown", 2, 0, false},
        // IRN: fixed columns after the SOH.
        {"IrnListedCode", 75, irnFull, 'z', 's', kIrnSlug, 2, 0, true},
        {"IrnUnlistedCode", 75, IrnStory("IRN", kIrnSlug, "xyz"), 'z', 'x', kIrnSlug, 2, 0, true},
        {"IrnUpperCaseCategory", 75, IrnStory("IRN", kIrnSlug, "bnk"), 'z', 'A', kIrnSlug, 2, 0, true},
        {"IrnLowerCaseMark", 75, IrnStory("irn", kIrnSlug, "spt"), 'z', 'z', "Unknown", 0, 0, false},
        {"IrnWithoutSoh", 75, irnFull.substr(3), 'z', 'z', "Unknown", 0, 0, false},
        {"IrnCodeCutShort", 75, IrnStory("IRN", kIrnSlug, "pp3").substr(0, 2 + 117), 'z', 'p', kIrnSlug, 2, 0, true, EarlierIrnStory()},
        {"IrnEndsInsideSlug", 75, irnFull.substr(0, 2 + 100), 'z', 'z', kIrnSlug.substr(0, 16), 2, 0, true, EarlierIrnStory()},
        {"IrnShorterThanEveryColumn", 75, irnFull.substr(0, 7), 'z', 'z', "", 2, 0, true, EarlierIrnStory()},
        {"IrnMarkCutShort", 75, irnFull.substr(0, 6), 'z', 'z', "Unknown", 0, 0, false, EarlierIrnStory()},
        // Feed types never go through the header rules: see APServiceFeedsTest.
    };
}

// Each instance is named after its case so a failure reads by name.
INSTANTIATE_TEST_SUITE_P(Cases, APServiceParseTest, ::testing::ValuesIn(ParseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Each vertical tab, accent character and letter becomes a single byte. A pair that is not listed
// keeps only the letter, and a sequence cut off at the end is removed. A second vertical tab in
// place of the accent character still yields one byte, and an empty or plain 24-byte slug is
// unchanged.
TEST(APServiceTest, SlugAccentSequencesBecomeOneByte) {
    struct Case {
        std::string slug;
        std::string converted;
    };
    const Case cases[] = {
        {"NI" + VT + "~noS", "NI\xA4oS"},
        {VT + "'a" + VT + "'e" + VT + "'i" + VT + "'o" + VT + "'u" + VT + "~n" + VT + "~N" + VT + "'E",
         "\xA0\x82\xA1\xA2\xA3\xA4\xA5\x81"},
        {VT + "'" + VT + "E!", "\x81!"},
        {"X" + VT + "'y", "Xy"},
        {"AB" + VT + "'", "AB"},
        {"AB" + VT + "'" + VT, "AB"},
        {"AB" + VT, "AB"},
        {"", ""},
        {"ABCDEFGHIJKLMNOPQRSTUVWX", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const Case& c : cases) {
        // 25 zeroed bytes, so a 24-byte slug is still terminated: std::string::copy adds no
        // terminator.
        char slug[25] = {};
        c.slug.copy(slug, 24);
        CAPService::ConvertSlugAccents(slug);
        EXPECT_EQ(std::string(slug), c.converted) << "slug " << c.slug;
    }
}

TEST(APServiceTest, EndMarkersFollowTheWireType) {
    struct Case {
        std::vector<int> wireTypes;
        std::string input;
        int completesAt;  // bytes fed when the story completes; 0 = never
    };
    // EOT at index 2 and CR LF at 3 and 4, so completing at 3 means the EOT ended the story, 4 the
    // CR and 5 the LF.
    const std::string eotThenLines = "ab" + EOT + CR + LF + "cd";
    const Case cases[] = {
        {{0, 15, 67, 98, 108}, eotThenLines, 3},
        {{106, 107, 109, 113}, eotThenLines, 5},
        {{114, 115}, eotThenLines, 4},
        {{75, 105, 111, 112, 116, 119, 122, 125, 126, 127}, eotThenLines, 0},
    };
    for (const Case& c : cases) {
        for (int wireType : c.wireTypes) {
            CAPService service(Station(), static_cast<std::uint16_t>(wireType), CreateFeedReader(wireType, Station()));
            EXPECT_EQ(service.GetWireType(), wireType);
            // The start marker is the same for every type; only the end markers differ.
            EXPECT_STREQ(service.m_szSynSynSoh, "\x16\x16\x01");
            int completedAt = 0;
            // Stops at the first completion, so later bytes cannot start a second story.
            for (std::size_t i = 0; i < c.input.size() && completedAt == 0; ++i)
                if (service.AddChar(c.input[i]))
                    completedAt = static_cast<int>(i + 1);
            EXPECT_EQ(completedAt, c.completesAt) << "wire type " << wireType;
            // Without a first marker the input's whole read is one story.
            EXPECT_EQ(service.m_bEndMarkerUsed[0], c.completesAt != 0) << "wire type " << wireType;
        }
    }
}

// Exposes the ways out that the feed cases will take.
class FrameProbe : public CAPService {
public:
    using CAPService::CAPService;
    using CAPService::m_bDropStory;
    using CAPService::Reject;
    using CAPService::Store;
};

// Store replaces the stored text and its length, and returns 1 unless the drop flag is set. Reject
// returns 0, resets the story start and sets that flag.
TEST(APServiceTest, StoreReplacesTheTextAndKeepsUnlessDropFlagged) {
    // Built without a feed reader; the Store and Reject checks below need none.
    FrameProbe service(Station(), 118);
    LoadAfter(service, EarlierApStory(), "ab");
    const std::string text(500, 'T');

    // 500 bytes replace the two loaded ones, so the buffer is not limited to the earlier story's
    // length.
    EXPECT_EQ(service.Store(text.data(), 500), 1);
    EXPECT_EQ(service.m_nStoryLength, 500);
    EXPECT_EQ(std::string(service.m_szStory.get()), text);

    service.m_bDropStory = true;
    // With the drop flag set, Store still takes the text and its length, but returns 0.
    EXPECT_EQ(service.Store(text.data(), 10), 0);
    EXPECT_EQ(service.m_nStoryLength, 10);

    service.m_bDropStory = false;
    service.m_nStoryStart = 7;
    EXPECT_EQ(service.Reject(), 0);
    EXPECT_EQ(service.m_nStoryStart, 0);
    EXPECT_TRUE(service.m_bDropStory);
}

// The story fills the whole buffer, with its header bytes at the very end, so a parser that read
// one byte too far would leave the buffer.
TEST(APServiceTest, StoryFillingTheBufferIsReadOnlyToItsEnd) {
    struct Case {
        int wireType;
        std::string head;
        std::string tail;
        char priority;
        char category;
        std::string slug;
        bool kept;
    };
    const Case cases[] = {
        {0, "", SYN + SOH + US + LF + "u", 'u', 'z', "Unknown", false},
        {0, "", SYN + SOH + US + LF + "u i SLUG", 'u', 'i', "SLUG", true},
        {15, "", SYN + SOH + US + LF + "u i x" + STX + "TWO WORDS", 'u', 'i', "TWO WORDS", true},
        {105, "r a", "", 'r', 'a', "Unknown", false},
        {75, "", SOH + "XIRN" + std::string(90, '.'), 'z', 'z', std::string(11, '.'), true},
    };
    for (const Case& c : cases) {
        CAPService service(Station(), static_cast<std::uint16_t>(c.wireType), CreateFeedReader(c.wireType, Station()));
        std::string story = c.head;
        // The head sits at the start, then 'x' padding, and the tail fills the last bytes up to
        // kMaxStoryLength.
        story.resize(CWireService::kMaxStoryLength - c.tail.size(), 'x');
        story += c.tail;
        service.StoreStoryText(story.data(), static_cast<int>(story.size()));
        ASSERT_EQ(service.m_nStoryLength, CWireService::kMaxStoryLength);

        // A type 105 story with only "r a" at its start is dropped, as are the other short headers
        // whose category is missing.
        EXPECT_EQ(service.ParseStory() != 0, c.kept) << "wire type " << c.wireType;
        EXPECT_EQ(service.GetStoryHeader()->cPriority, c.priority) << "wire type " << c.wireType;
        EXPECT_EQ(service.GetStoryHeader()->cCategory, c.category) << "wire type " << c.wireType;
        EXPECT_EQ(std::string(service.GetStoryHeader()->szSlug), c.slug) << "wire type " << c.wireType;
    }
}

TEST(APServiceTest, AnyBytesKeepOffsetsAndSlugInsideTheStory) {
    // Bytes weighted towards the ones the rules look for, so most stories get deep into them.
    const std::string alphabet = SOH + STX + LF + VT + CR + SYN + US + " IRNuiA\x80\xFF";
    // A fixed seed makes every run see the same stories.
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // Drops the low bits of the state before use.
        return seed >> 8;
    };
    for (int wireType : {0, 15, 38, 67, 98, 105, 75}) {
        // No feed reader is given; only ParseStory is exercised here.
        CAPService service(Station(), static_cast<std::uint16_t>(wireType));
        for (int round = 0; round < 400; ++round) {
            // Lengths from 0 to 299, so empty stories and stories shorter than the earlier one are
            // both covered.
            std::string story(next() % 300, '\0');
            for (char& ch : story)
                ch = next() % 4 == 0 ? static_cast<char>(next()) : alphabet[next() % alphabet.size()];
            LoadAfter(service, EarlierApStory(), story);

            service.ParseStory();
            const int length = service.m_nStoryLength;
            // Whatever the bytes, both offsets stay within the story and the slug never exceeds 24
            // bytes.
            ASSERT_GE(service.m_nStoryStart, 0);
            ASSERT_LE(service.m_nStoryStart, length);
            ASSERT_GE(service.m_nBodyStart, 0);
            ASSERT_LE(service.m_nBodyStart, length);
            ASSERT_LE(std::strlen(service.GetStoryHeader()->szSlug), 24u);
        }
    }
}

} // namespace
