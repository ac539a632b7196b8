// Filter rules: the "filter%i" parser, the verdicts of a rule list, and the pipeline's use of them.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/StoryFilter.h"
#include "platform/FileSystem.h"
#include "support/RecordingView.h"
#include "support/StationFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

// One parser case: the value read from a "filter%i" key, whether it yields a rule, and the fields
// expected when it does. Each of the kMaxWords slots past the end of slots must be empty.
struct RuleCase {
    const char* value;
    bool parsed;
    int wireType;
    char category;
    char priority;
    char op;
    int words;
    std::vector<std::string> slots;  // the first word slots, in order
};

TEST(StoryFilterParse, ValuesBecomeRulesOrAreSkipped) {
    const std::string longWord = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    // As these cases show, words are upper-cased and trimmed. Empty or blank words keep their slot
    // but are not counted in words. A word is cut to its first 24 characters and only the first
    // ten words are kept. A wire type that is not a number reads as 0, and 70000 wraps to 70000 -
    // 65536 = 4464. Category and priority keep their first letter only. A value fails when it
    // lacks a field up to the operator, when priority or operator is empty, or when the operator
    // is neither NOT nor OR.
    const RuleCase cases[] = {
        {"0,a,*,NOT,STORM", true, 0, 'a', '*', '!', 1, {"STORM"}},
        {" 12 , b , F , or , fire , Flood ", true, 12, 'b', 'F', '|', 2, {"FIRE", "FLOOD"}},
        {"0,a,*,Or,x", true, 0, 'a', '*', '|', 1, {"X"}},
        {"0,,*,OR,x", true, 0, '\0', '*', '|', 1, {"X"}},
        {",a,*,OR,x", true, 0, 'a', '*', '|', 1, {"X"}},
        {"abc,a,*,OR,x", true, 0, 'a', '*', '|', 1, {"X"}},
        {"70000,a,*,OR,x", true, 4464, 'a', '*', '|', 1, {"X"}},  // kept in 16 bits
        {"0,Abc,ux,OR,x", true, 0, 'A', 'u', '|', 1, {"X"}},
        {"0,a,*,OR,,x, ,y,", true, 0, 'a', '*', '|', 2, {"", "X", "", "Y"}},
        {"0,a,*,OR,", true, 0, 'a', '*', '|', 0, {""}},
        {"0,a,*,NOT,abcdefghijklmnopqrstuvwxyz0123", true, 0, 'a', '*', '!', 1, {"ABCDEFGHIJKLMNOPQRSTUVWX"}},
        {"0,a,*,OR,1,2,3,4,5,6,7,8,9,10,11", true, 0, 'a', '*', '|', 10,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {"", false, 0, 0, 0, 0, 0, {}},
        {"17", false, 0, 0, 0, 0, 0, {}},
        {"0,", false, 0, 0, 0, 0, 0, {}},
        {"0,a", false, 0, 0, 0, 0, 0, {}},
        {"0,a,", false, 0, 0, 0, 0, 0, {}},
        {"0,a,,OR,x", false, 0, 0, 0, 0, 0, {}},
        {"0,a,*,OR", false, 0, 0, 0, 0, 0, {}},
        {"0,a,*,,x", false, 0, 0, 0, 0, 0, {}},
        {"0,a,*,AND,x", false, 0, 0, 0, 0, 0, {}},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.value);
        const auto rule = ParseStoryFilter(c.value);
        // ASSERT ends this case before a null rule is dereferenced below.
        ASSERT_EQ(rule != nullptr, c.parsed);
        if (!rule)
            continue;
        EXPECT_EQ(rule->m_nWireType, c.wireType);
        EXPECT_EQ(rule->m_cCategory, c.category);
        EXPECT_EQ(rule->m_cPriority, c.priority);
        EXPECT_EQ(rule->m_cOperator, c.op);
        EXPECT_EQ(rule->m_nWords, c.words);
        // Every slot is checked, so text left in a slot that is not in use fails too.
        for (std::size_t i = 0; i < CStoryFilter::kMaxWords; ++i)
            EXPECT_EQ(rule->m_szWords[i], i < c.slots.size() ? c.slots[i] : std::string()) << i;
    }
}

// A rule built directly with an operator other than '!' or '|' keeps no words. Apply then leaves
// both verdicts at 0, even though the slug holds its word.
TEST(StoryFilterParse, UnknownOperatorMakesAnInertRule) {
    const CStoryFilter rule(0, '*', '*', '&', {"STORM"});
    EXPECT_EQ(rule.m_nWords, 0);
    int orVerdict = 0, notVerdict = 0;
    rule.Apply(0, 'a', 'u', "STORM", orVerdict, notVerdict);
    EXPECT_EQ(orVerdict, 0);
    EXPECT_EQ(notVerdict, 0);
}

// One verdict case: the rule values in slot order, the story's wire type, category, priority and
// slug, and the two verdicts expected when both start at 0.
struct VerdictCase {
    const char* what;
    std::vector<const char*> rules;
    int wireType;
    char category;
    char priority;
    const char* slug;
    int orVerdict;
    int notVerdict;
};

// Parses the values into consecutive slots from 0 and leaves the rest empty. A value that does not
// parse fails the test here rather than in a verdict check.
StoryFilters Rules(const std::vector<const char*>& values) {
    StoryFilters filters;
    std::size_t slot = 0;
    for (const char* value : values) {
        filters[slot] = ParseStoryFilter(value);
        EXPECT_NE(filters[slot++], nullptr) << value;
    }
    return filters;
}

TEST(StoryFilterVerdicts, RuleListsGiveOrAndNotVerdicts) {
    // orVerdict is 1 when an applying OR rule finds a word, 2 when OR rules apply but none finds
    // one, and 0 when none applies. notVerdict is 2 when an applying NOT rule finds its word,
    // which stops the list, and 1 when one applies without it. Words match the first 24 slug
    // characters regardless of case. Wire type must be equal and letters must match exactly, with
    // '*' matching any. A rule with an empty category or no non-empty words never applies.
    const VerdictCase cases[] = {
        {"NOT word in a lower-case slug", {"0,a,*,NOT,STORM"}, 0, 'a', 'u', "big storm coming", 0, 2},
        {"NOT rule applies without its word", {"0,a,*,NOT,STORM"}, 0, 'a', 'u', "sunshine", 0, 1},
        {"category letters keep their case", {"0,A,*,NOT,STORM"}, 0, 'a', 'u', "storm", 0, 0},
        {"priority letters keep their case", {"0,*,U,NOT,STORM"}, 0, 'a', 'u', "storm", 0, 0},
        {"empty category names no category", {"0,,*,NOT,STORM"}, 0, '\0', 'u', "storm", 0, 0},
        {"OR operator in mixed case", {"0,*,*,Or,FIRE"}, 0, 'a', 'u', "Fire downtown", 1, 0},
        {"rule whose words are all empty", {"0,*,*,OR,, ,"}, 0, 'a', 'u', "anything", 0, 0},
        {"two OR rules, word of the second", {"5,*,*,OR,FIRE", "5,*,*,OR,FLOOD"}, 5, 'a', 'u', "flood watch", 1, 0},
        {"two OR rules, word of the first", {"5,*,*,OR,FIRE", "5,*,*,OR,FLOOD"}, 5, 'a', 'u', "fire", 1, 0},
        {"two OR rules, neither word", {"5,*,*,OR,FIRE", "5,*,*,OR,FLOOD"}, 5, 'a', 'u', "traffic", 2, 0},
        {"NOT word beats an OR word", {"0,*,*,OR,FIRE", "0,*,*,NOT,DRILL"}, 0, 'a', 'u', "fire drill", 1, 2},
        {"OR rule of another wire type", {"3,*,*,OR,FIRE"}, 0, 'a', 'u', "traffic", 0, 0},
        {"long word needs only its first 24 characters", {"0,*,*,OR,abcdefghijklmnopqrstuvwxyz0123"}, 0, 'a',
         'u', "abcdefghijklmnopqrstuvwx", 1, 0},
        {"slug counts to its 24th character", {"0,*,*,OR,Z"}, 0, 'a', 'u', "AAAAAAAAAAAAAAAAAAAAAAAAZ", 2, 0},
        {"eleventh word is ignored", {"0,*,*,OR,1,2,3,4,5,6,7,8,9,10,ELEVEN"}, 0, 'a', 'u', "ELEVEN", 2, 0},
        {"NOT verdict of 2 stops the list", {"0,*,*,NOT,STORM", "0,*,*,OR,SUN"}, 0, 'a', 'u', "storm", 0, 2},
        {"NOT verdict of 1 goes on", {"0,*,*,NOT,STORM", "0,*,*,OR,SUN"}, 0, 'a', 'u', "rain", 2, 1},
    };
    for (const VerdictCase& c : cases) {
        SCOPED_TRACE(c.what);
        const StoryFilters filters = Rules(c.rules);
        int orVerdict = 0, notVerdict = 0;
        ApplyStoryFilters(filters, c.wireType, c.category, c.priority, c.slug, orVerdict, notVerdict);
        EXPECT_EQ(orVerdict, c.orVerdict);
        EXPECT_EQ(notVerdict, c.notVerdict);
    }
}

// Slot 1 is empty, so the NOT rule in slot 2 is never reached. The lone OR rule finds no FIRE and
// gives 2.
TEST(StoryFilterVerdicts, FirstEmptySlotEndsTheList) {
    StoryFilters filters = Rules({"0,*,*,OR,FIRE"});
    filters[2] = ParseStoryFilter("0,*,*,NOT,TRAFFIC");
    int orVerdict = 0, notVerdict = 0;
    ApplyStoryFilters(filters, 0, 'a', 'u', "traffic", orVerdict, notVerdict);
    EXPECT_EQ(orVerdict, 2);
    EXPECT_EQ(notVerdict, 0);
}

// Service 1 of wire type 2, fed whole stories "slug|category|priority|text".
class StoryFilterPipelineTest : public testsupport::StationTest {
protected:
    // Wire type 2 is the type the settings rules below name, so they apply to this service's
    // stories.
    StoryFilterPipelineTest() {
        service.m_nServiceNumber = 1;
        service.m_nWireType = 2;
    }

    testsupport::FeedService service{testsupport::FeedService::Feed::WholeStories,
                                     testsupport::FeedService::Form::SlugCategoryPriority};
};

TEST_F(StoryFilterPipelineTest, RulesReadFromSettingsDecideWhatIsStoredFiledAndReported) {
    OpenStore();
    // The third key is missing and the fifth is no rule: the fourth still takes the third slot.
    const std::string ini =
        "[Halvor32]\r\nfilter1=3,*,*,OR,NOTHING\r\nfilter2=2,z,*,OR,WEATHER,SPORTS\r\n"
        "filter4=2,z,u,NOT,STORM\r\nfilter5=2,z,u,AND,SUN\r\nfilter100=2,*,*,NOT,DRILL\r\n";
    testsupport::WriteFileBytes(dir / "HALVFEED.INI", ini);
    dlg.Pipeline().m_Filters[7] = ParseStoryFilter("2,*,*,NOT,WEATHER");  // left over: must be cleared
    // Reading packs the rules that parse into slots from 0 in key order, past missing keys and
    // values that are no rule, as far as filter100. It clears every slot after them and returns
    // the count stored, here 4.
    EXPECT_EQ(ReadStoryFilters(dir / "HALVFEED.INI", dlg.Pipeline().m_Filters), 4);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "HALVFEED.INI"), ini);  // never written back
    EXPECT_EQ(dlg.Pipeline().m_Filters[2]->m_cOperator, '!');
    EXPECT_EQ(dlg.Pipeline().m_Filters[3]->m_szWords[0], std::string("DRILL"));
    for (std::size_t slot = 4; slot < dlg.Pipeline().m_Filters.size(); ++slot)
        EXPECT_EQ(dlg.Pipeline().m_Filters[slot], nullptr) << slot;

    service.m_bWriteStoriesToFiles = 1;
    service.m_bCategoryInPath = 0;
    service.m_strStoriesPath = "C:\\News";
    // "Weather today" finds WEATHER through slot 1 while both NOT rules apply without their words,
    // so it is kept. "Storm weather" finds STORM in slot 2, a NOT verdict of 2. "Traffic" meets
    // the slot 1 OR rule with neither word, an OR verdict of 2. "Sports" has priority f, so slot 2
    // passes it by and SPORTS keeps it. Slot 0 names wire type 3 and never applies.
    service.reads = {"Weather today|z|u|sunny", "Storm weather|z|u|wind", "Traffic|z|u|jam", "Sports|z|f|score"};
    for (int pass = 0; pass < 4; ++pass)
        dlg.ProcessService(&service, false);

    // Each pass reads one queued story. Kept stories are reported as received, and filtered ones
    // are reported with their category, priority and slug.
    EXPECT_EQ(Status(), (std::vector<std::string>{"Received Weather today", "Story Filtered Out: z, u, Storm weather",
                                                  "Story Filtered Out: z, u, Traffic", "Received Sports"}));
    // Only the two kept stories are counted as written and stored in the wire file.
    EXPECT_EQ(dlg.Pipeline().m_nStoriesWritten, 2u);
    EXPECT_EQ(dlg.WireFile().GetNextStoryNumber(), 3);
    // Only kept stories get a story file.
    EXPECT_TRUE(platform::PathExists(dir / "News/Weather_today.140509.20260303.txt"));
    EXPECT_TRUE(platform::PathExists(dir / "News/Sports.140509.20260303.txt"));
    EXPECT_FALSE(platform::PathExists(dir / "News/Storm_weather.140509.20260303.txt"));
    EXPECT_FALSE(platform::PathExists(dir / "News/Traffic.140509.20260303.txt"));
}

// The rule names category b while the story carries z. The filter-out shows the forced category
// replaced the story's own before the rules ran.
TEST_F(StoryFilterPipelineTest, FiltersSeeTheForcedCategory) {
    OpenStore();
    dlg.Pipeline().m_Filters[0] = ParseStoryFilter("2,b,*,NOT,STORM");
    service.m_cForcedCategory = 'b';
    service.reads = {"Storm|z|u|wind"};
    dlg.ProcessService(&service, false);
    EXPECT_EQ(Status(), std::vector<std::string>{"Story Filtered Out: b, u, Storm"});
}

class StoryFilterStartupTest : public ::testing::Test {
protected:
    StoryFilterStartupTest() { g_theApp.m_bNoSplash = 1; }

    testsupport::TempDir dir;
    // Points the base folder at the temporary directory for the test's lifetime, so startup finds
    // HALVFEED/HALVFEED.INI there.
    testsupport::ScopedBaseFolder base{dir.Path()};
};

TEST_F(StoryFilterStartupTest, StartUpPacksTheRulesItReadsAndLeavesTheirKeysAlone) {
    testsupport::WriteFileBytes(dir / "HALVFEED/HALVFEED.INI",
                                "[Halvor32]\r\nfilter1=0,a,*,NOT,STORM\r\nfilter2=0,a\r\nfilter4=0,a,*,OR,SUN\r\n");
    testsupport::RecordingView view;
    CHalvor32Dlg dlg{view};
    dlg.OnInitDialog();

    // filter2 is no rule and filter3 is missing, so filter4's rule moves up into slot 1.
    ASSERT_NE(dlg.Pipeline().m_Filters[0], nullptr);
    EXPECT_EQ(dlg.Pipeline().m_Filters[0]->m_cOperator, '!');
    ASSERT_NE(dlg.Pipeline().m_Filters[1], nullptr);
    EXPECT_EQ(dlg.Pipeline().m_Filters[1]->m_szWords[0], std::string("SUN"));
    EXPECT_EQ(dlg.Pipeline().m_Filters[2], nullptr);
    // Startup only reads the file: filter2 stays as written next to filter4, and no filter3 key is
    // added.
    const std::string ini = testsupport::ReadFileBytes(dir / "HALVFEED/HALVFEED.INI");
    EXPECT_NE(ini.find("\r\nfilter2=0,a\r\nfilter4=0,a,*,OR,SUN\r\n"), std::string::npos);
    EXPECT_EQ(ini.find("filter3"), std::string::npos);
}

} // namespace
