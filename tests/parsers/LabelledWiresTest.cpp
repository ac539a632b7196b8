/*
 * Runs the labelled wire parsers through table-driven cases. Each Table pairs a factory for one
 * service with 400 bytes loaded ahead of the story, and rows that give the story bytes, then the
 * expected priority, category and slug, then further expected values. Some rows also list stories
 * to parse first. The four tables run as parameterized WireParseTest suites named by CaseName. NPR
 * is tested on its own because its fallback slug counts with the global g_nNprFeedNumber across
 * services; Learfield is tested on its own because its slug comes from a record file the fixture
 * writes into the base folder.
 */
#include "WireCases.h"

#include "parsers/DataLinkFLService.h"
#include "parsers/EFEWireService.h"
#include "parsers/LearfieldService.h"
#include "parsers/MBNWireService.h"
#include "parsers/NPRService.h"
#include "parsers/NetIndianaService.h"
#include "platform/FileSystem.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

using namespace wirecases;

// Returns a callable that builds a new Service over Station() on each call, so the table can
// create a parser for each case.
template <typename Service>
MakeService Make() {
    return [] { return std::make_unique<Service>(Station()); };
}

// Pads filler with 'x' to exactly 400 bytes, so filler must be at most 400 bytes long; for
// example, the 19-byte "RE: EARLIER STORY\r\n" gets 381 'x' after it.
std::string Earlier(const std::string& filler) { return filler + std::string(400 - filler.size(), 'x'); }

// Builds an EFE story: a stray 'x', SOH, a numbered first header line, line2 (the priority line),
// two fixed lines, line5 (the slug line), then a body and EOT.
std::string EfeStory(const std::string& line2, const std::string& line5) {
    return "x" + SOH + "123456\r\n" + line2 + "\r\nline3\r\nline4\r\n" + line5 + "\r\nbody" + EOT;
}

std::vector<StoryCase> EfeCases() {
    // A complete story used as a prior parse, so later headerless cases can show its slug
    // "EFE-MADRID" being kept.
    const std::string madrid = EfeStory("U", "madrid");
    // The earlier bytes hold a full header, yet "FirstStoryWithoutSoh" still expects
    // "EFE-Unknown", so bytes loaded before the story never set the slug.
    return Table(Make<CEFEWireService>(), Earlier(EfeStory("  U text", "  el ni[o ~")),
                 {
                     {"FullHeader", EfeStory("  U text", "  el ni[o ~"), 'u', 'i', "EFE-EL NI\xF1O \xFC", 1, 0, true},
                     {"PriorityOutsideLetters", EfeStory("X text", "SLUG"), 'r', 'i', "EFE-SLUG", 1, 0, true},
                     {"SlugCutAt20", EfeStory("b", "\t\b abcdefghijklmnopqrstuvwxyz"), 'b', 'i', "EFE-ABCDEFGHIJKLMNOPQRST", 1, 0,
                      true},
                     {"SpanishMarks", EfeStory("f", "*<>[]^`{}~"), 'f', 'i', "EFE-\xBF\xE1\xE9\xF1\xED\xFA\xA1\xD1\xF3\xFC", 1,
                      0, true},
                     {"PriorityFromALaterLine", "x" + SOH + "1\r\n\r\n \r\nd\r\nl4\r\nSLUG\r\n" + EOT, 'd', 'i', "EFE-L4", 1, 0, true},
                     // No header found: the last slug carries over.
                     {"FirstStoryWithoutSoh", "plain text" + EOT, 'r', 'i', "EFE-Unknown", 0, 0, true},
                     {"NoSohCarriesLastSlug", "plain text" + EOT, 'r', 'i', "EFE-MADRID", 0, 0, true, {madrid}},
                     {"ShortHeaderCarriesLastSlug", SOH + "123456\r\nu\r\nline3" + EOT, 'r', 'i', "EFE-MADRID", 0, 0, true,
                      {madrid}},
                     {"CarriesOverTwice", "a" + EOT, 'r', 'i', "EFE-MADRID", 0, 0, true, {madrid, "b" + EOT}},
                 });
}

std::vector<StoryCase> MbnCases() {
    // The slug is the text after "MBNON:"; in this story it stops at the CR, giving "WEATHER".
    const std::string weather = "hdr MBNON:WEATHER\r\nbody MBNOFF";
    // In "LeadingLineEndsStay", the expected 6 is just past the six bytes of "MBNON:", and the CR
    // LF right after the mark stays in the slug. A headerless first story expects "MBN Unknown".
    return Table(Make<CMBNWireService>(), Earlier(weather),
                 {
                     {"SlugAfterMark", weather, 'z', 'z', "WEATHER", Pos(weather, "WEATHER"), 0, true},
                     {"LeadingLineEndsStay", "MBNON:\r\nNEWS\r\nMBNOFF", 'z', 'z', "\r\nNEWS", 6, 0, true},
                     {"SlugCutAt24", "MBNON:ABCDEFGHIJKLMNOPQRSTUVWXYZ MBNOFF", 'z', 'z', "ABCDEFGHIJKLMNOPQRSTUVWX", 6, 0, true},
                     // No header found: the last slug carries over.
                     {"FirstStoryWithoutMark", "body MBNOFF", 'z', 'z', "MBN Unknown", 0, 0, true},
                     {"NoMarkCarriesLastSlug", "body MBNOFF", 'z', 'z', "WEATHER", 0, 0, true, {weather}},
                 });
}

std::vector<StoryCase> DataLinkCases() {
    // Label values map to letters case-insensitively: here "flash" gives priority 'f' and
    // "weather" gives category 'o'. "Advance" gives 's', "Unused" 'x', "Daily Spot" 'd' and
    // "Sports scores" 'q'. Values with extra text, such as "Flash!" or "Weather news", fall to
    // 'z'.
    const std::string storm =
        "xx ZCZC WXR\r\nHEADLINE: STORM HITS COAST\r\nCATEGORY: weather\r\nPRIORITY: flash\r\n\r\nBody text\r\nNNNN";
    const std::string advance = "ZCZC\r\nHEADLINE:   QUIET\r\nCATEGORY: Unused\r\nPRIORITY: Advance\r\nBody\r\nNNNN";
    const std::string noHeadline = "ZCZC\r\nCATEGORY: Sports scores\r\nPRIORITY: Daily Spot\r\nBody\r\nNNNN";
    const std::string unlisted = "ZCZC\r\nCATEGORY: Weather news\r\nPRIORITY: Flash!\r\nNNNN";
    // A PRIORITY value ended by a bare LF still matches, giving 'r' for "Rush".
    const std::string lastLine = "ZCZC\r\nPRIORITY: Rush\nNNNN";
    // Without ZCZC, "NoZczc" expects both letters to be '1' and the slug "Unknown", even though
    // the text has labels.
    return Table(Make<CDataLinkFLService>(), Earlier(storm),
                 {
                     {"ThreeLabels", storm, 'f', 'o', "STORM HITS COAST", Pos(storm, "Body"), 0, true},
                     {"NamesIgnoreCase", advance, 's', 'x', "QUIET", Pos(advance, "Body"), 0, true},
                     {"NoHeadline", noHeadline, 'd', 'q', "Unknown", Pos(noHeadline, "Body"), 0, true},
                     {"LabelsOutOfOrder", "ZCZC\r\nPRIORITY: Urgent\r\nHEADLINE: H\r\nCATEGORY: Features\r\nNNNN", 'z', 'c',
                      "H", 0, 0, true},
                     {"UnlistedNames", unlisted, 'z', 'z', "Unknown", Pos(unlisted, "NNNN"), 0, true},
                     {"PriorityLineEndsInLf", lastLine, 'r', 'z', "Unknown", Pos(lastLine, "NNNN"), 0, true},
                     // No header found.
                     {"NoZczc", "HEADLINE: X\r\nPRIORITY: Flash\r\nNNNN", '1', '1', "Unknown", 0, 0, true},
                 });
}

std::vector<StoryCase> NetIndianaCases() {
    const std::string marker = "(c) Network Indiana/N.I.W.S";
    const std::string road = "xx NETWORK INDIANA\r\nPRIORITY: Urgent\r\nHEADLINE: ROAD WORK\r\nCATEGORY: St/Rgnl News\r\nbody " +
                             marker;
    // The HEADLINE here comes before the mark, and label search starts at the mark, so the slug is
    // "Unknown" while CATEGORY after it still gives 'o'.
    const std::string before = "HEADLINE: OLD NEWS\r\nNETWORK INDIANA\r\nCATEGORY: Weather\r\nbody " + marker;
    // In "LabelsInAnyOrder", the expected 3 is the position of "NETWORK" after "xx ". With no
    // mark, the search starts at offset 0.
    return Table(Make<CNetIndianaService>(), Earlier(road),
                 {
                     {"LabelsInAnyOrder", road, 'u', 'n', "ROAD WORK", 3, 0, true},
                     {"LabelsBeforeTheMarkUnseen", before, 'z', 'o', "Unknown", Pos(before, "NETWORK"), 0, true},
                     {"NoMarkSearchesFromTheStart", "HEADLINE: FAIR OPENS\r\nCATEGORY: farm markets\r\n" + marker, 'z', 'm',
                      "FAIR OPENS", 0, 0, true},
                     // No header found.
                     {"NoLabels", "just text " + marker, 'z', 'z', "Unknown", 0, 0, true},
                 });
}

INSTANTIATE_TEST_SUITE_P(Efe, WireParseTest, ::testing::ValuesIn(EfeCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Mbn, WireParseTest, ::testing::ValuesIn(MbnCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(DataLinkFL, WireParseTest, ::testing::ValuesIn(DataLinkCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(NetIndiana, WireParseTest, ::testing::ValuesIn(NetIndianaCases()), CaseName);

TEST(LabelledWiresTest, NprNumbersRunAcrossServicesUnlessARELineNamesTheStory) {
    struct Step {
        int service;
        std::string bytes;
        std::string slug;
    };
    const Step steps[] = {
        {0, "story one" + ETX, "NPR feed # 1"},
        {1, "story two" + ETX, "NPR feed # 2"},
        {0, "FROM: x RE: y\r\nRe:  Budget vote\r\nmore" + ETX, "Budget vote"},
        {1, "x" + ETX, "NPR feed # 4"},
        {0, "RE:  \r\nsubject re:\tTabs Before It And A Long Tail\r\n" + ETX, "Tabs Before It And A Lon"},
        {1, std::string(79, '-') + "RE: past column 79" + ETX, "NPR feed # 6"},
        {0, [] {
             std::string lines;
             for (int i = 0; i < 50; ++i)
                 lines += "line\r\n";
             return lines + "RE: on line 51" + ETX;
         }(),
         "NPR feed # 7"},
    };
    // Set so that numbering starts at # 1 whatever earlier tests left in the global.
    g_nNprFeedNumber = 1;
    CNPRService services[2] = {CNPRService(Station()), CNPRService(Station())};
    for (const Step& step : steps) {
        CNPRService& service = services[step.service];
        SCOPED_TRACE(step.slug);
        // LoadAfter returns the story's byte count. The earlier bytes carry an RE: line that must
        // never become the slug.
        EXPECT_EQ(LoadAfter(service, Earlier("RE: EARLIER STORY\r\n"), step.bytes), step.bytes.size());
        EXPECT_EQ(service.ParseStory(), 1);
        EXPECT_EQ(SlugOf(*service.GetStoryHeader()), step.slug);
        EXPECT_EQ(service.GetStoryHeader()->cPriority, '4');
        EXPECT_EQ(service.GetStoryHeader()->cCategory, '4');
        EXPECT_EQ(service.m_nStoryStart, 0);
        EXPECT_EQ(service.m_nBodyStart, 0);
    }
    // Seven stories, each taking one number, leave the counter at 8 after starting from 1.
    EXPECT_EQ(g_nNprFeedNumber, 8u);
}

// A base folder holding "$learfld.id": record 3 fills all 25 bytes, record 150 is a short headline,
// and the file ends after record 150.
class LearfieldTest : public ::testing::Test {
protected:
    // Record n sits at byte n * 25, so 151 records end the file just after record 150. Record 100,
    // like every record not replaced, stays all zero bytes.
    LearfieldTest() {
        std::string records(151 * 25, '\0');
        records.replace(3 * 25, 25, "ABCDEFGHIJKLMNOPQRSTUVWXY");
        records.replace(150 * 25, 18, "FARM-MARKETS-TODAY");
        testsupport::WriteFileBytes(base / "$learfld.id", records);
    }

    // Appends the end-of-message line that closes a Learfield story.
    static std::string Story(const std::string& text) { return text + "\r\n********** End of Message **********\r\n"; }

    static StoryCase Case(const char* name, const std::string& text, char category, const std::string& slug) {
        // Every case expects priority 'A'. The earlier bytes name product 3 so that a leaked ID
        // would show.
        return {name, Story(text), 'A', category, slug, 30, 0, true, {}, {}, Earlier("PRODUCT ID:3\r\n")};
    }

    testsupport::TempDir base;
    testsupport::ScopedBaseFolder useBase{base.Path()};
    testsupport::ServiceContext station;
};

// Category comes from the product ID's range ('D' for 150, 'A' for 3, 'X' for 3799, 'z' for 9999).
// A zero-filled record gives an empty slug. An ID past the file's last record gives the number
// right-aligned in four columns plus " UNKNOWN HEADLINE", cut to 24 characters: "4000000000
// UNKNOWN HEADL" is 10 + 1 + 13. Stories with no "ID:" give category 'z' and the empty record 0.
TEST_F(LearfieldTest, SlugIsTheProductsRecordAndCategoryItsRange) {
    const StoryCase cases[] = {
        Case("Record150", "LEARFIELD NEWS PRODUCT ID:150 more", 'D', "FARM-MARKETS-TODAY"),
        Case("FullRecordCutAt24", "PRODUCT  ID:  3", 'A', "ABCDEFGHIJKLMNOPQRSTUVWX"),
        Case("EmptyRecord", "PRODUCT ID:100", 'D', ""),
        Case("RecordPastTheEnd", "PRODUCT ID:151", 'D', " 151 UNKNOWN HEADLINE"),
        Case("LastRange", "PRODUCT ID:3799", 'X', "3799 UNKNOWN HEADLINE"),
        Case("IdOutsideTheRanges", "PRODUCT ID:9999", 'z', "9999 UNKNOWN HEADLINE"),
        Case("IdFarPastTheEnd", "PRODUCT ID:4000000000", 'z', "4000000000 UNKNOWN HEADL"),
        Case("ProductWithoutId", "PRODUCT NUMBER 150", 'z', ""),
        Case("NoProduct", "A STORY", 'z', ""),
    };
    CLearfieldService service(station);
    EXPECT_TRUE(service.IsIdFileOpen());
    EXPECT_TRUE(station.view.messageBoxes.empty());
    // Kept open: the file may go away once the service has it.
    ASSERT_TRUE(platform::RemoveFile(base / "$learfld.id"));
    for (const StoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectStory(service, c);
    }
}

// Without the file, even ID 0 yields "   0 UNKNOWN HEADLINE", where with the file "NoProduct"
// reads record 0 as empty. The failed open shows one message box.
TEST_F(LearfieldTest, WithoutTheFileEveryHeadlineIsUnknown) {
    ASSERT_TRUE(platform::RemoveFile(base / "$learfld.id"));
    CLearfieldService service(station);
    EXPECT_FALSE(service.IsIdFileOpen());
    EXPECT_EQ(station.view.messageBoxes, std::vector<std::string>{"Unable to open $learfld.id"});
    ExpectStory(service, Case("NoFile", "PRODUCT ID:150", 'D', " 150 UNKNOWN HEADLINE"));
    ExpectStory(service, Case("NoFileNoProduct", "A STORY", 'z', "   0 UNKNOWN HEADLINE"));
}

TEST_F(LearfieldTest, FileNameIgnoresCase) {
    // The file is renamed to uppercase; the service still opens it, so the lookup of "$learfld.id"
    // matches names in any case.
    ASSERT_TRUE(platform::RenameNoReplace(base / "$learfld.id", base / "$LEARFLD.ID"));
    CLearfieldService service(station);
    EXPECT_TRUE(service.IsIdFileOpen());
}

} // namespace
