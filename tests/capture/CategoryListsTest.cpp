// The category lists of the article feeds: parsing, lookups, and the settings they come from.
#include "capture/CategoryLists.h"
#include "capture/ComWireService.h"

#include <gtest/gtest.h>

#include "support/CategoryListLines.h"
#include "support/ServiceContext.h"
#include "support/TempDir.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using Conversions = std::vector<std::pair<std::string, char>>;

// Flattens parsed conversions into (name, letter) pairs, so whole lists compare with EXPECT_EQ and
// print readably when they differ.
Conversions Pairs(const std::vector<tagCategoryConversion>& list) {
    Conversions pairs;
    for (const tagCategoryConversion& c : list)
        pairs.emplace_back(c.strName, c.cLetter);
    return pairs;
}

// Each item is trimmed of spaces and tabs, and skipped when it is shorter than three characters. A
// conversion takes the first character as the letter and drops the second, so "Spanish" gives 'S'
// with "anish" and "  h - Affiliate  " gives 'h' with "- Affiliate". In "x-,y,x-y" only "x-y"
// survives. Duplicates are kept, and the names list keeps each surviving item whole.
TEST(CategoryListsTest, ItemsAreTrimmedShortOnesSkippedAndTheSecondCharacterDropped) {
    const struct {
        const char* value;
        Conversions conversions;
        std::vector<std::string> names;
    } cases[] = {
        {"h-Affiliate, e-Entertainment", {{"Affiliate", 'h'}, {"Entertainment", 'e'}}, {"h-Affiliate", "e-Entertainment"}},
        {"  h - Affiliate  ", {{"- Affiliate", 'h'}}, {"h - Affiliate"}},
        {"x-,y,x-y", {{"y", 'x'}}, {"x-y"}},
        {"Spanish, German ,De, ,,", {{"anish", 'S'}, {"rman", 'G'}}, {"Spanish", "German"}},
        {"a-One,a-One,b-One", {{"One", 'a'}, {"One", 'a'}, {"One", 'b'}}, {"a-One", "a-One", "b-One"}},
        {"\ts-Sports\t,", {{"Sports", 's'}}, {"s-Sports"}},
        {"", {}, {}},
    };
    // Both parsers run on each value, which shows that they skip the same items.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Pairs(ParseCategoryConversions(c.value)), c.conversions);
        EXPECT_EQ(ParseCategoryNames(c.value), c.names);
    }
}

TEST(CategoryListsTest, LookupsIgnoreAsciiCaseOnlyAndTheFirstMatchWins) {
    // "x-entertainment" follows "e-Entertainment", so a case-blind lookup of "ENTERTAINMENT" must
    // return 'e' to prove that the earlier entry wins.
    const auto conversions = ParseCategoryConversions("h-Affiliate, e-Entertainment,x-entertainment,\xC9-\xC9t\xE9");
    EXPECT_EQ(CategoryConversionOf(conversions, "ENTERTAINMENT"), 'e');
    EXPECT_EQ(CategoryConversionOf(conversions, "affiliate"), 'h');
    // 'z' is what a lookup yields when no name matches, and the empty name is treated the same
    // way.
    EXPECT_EQ(CategoryConversionOf(conversions, "Sports"), 'z');
    EXPECT_EQ(CategoryConversionOf(conversions, ""), 'z');
    // A letter may itself be a byte above 0x7F; it is returned as stored when the name matches
    // exactly.
    EXPECT_EQ(CategoryConversionOf(conversions, "\xC9t\xE9"), '\xC9');
    // Windows-1252 letters beyond ASCII keep their case.
    EXPECT_EQ(CategoryConversionOf(conversions, "\xC9T\xC9"), 'z');

    // ContainsCategory compares whole items only, so neither the prefix "Span" nor the empty
    // string finds anything.
    const auto names = ParseCategoryNames("Spanish, German, Fran\xE7" "ais");
    EXPECT_TRUE(ContainsCategory(names, "SPANISH"));
    EXPECT_TRUE(ContainsCategory(names, "german"));
    EXPECT_TRUE(ContainsCategory(names, "FRAN\xE7" "AIS"));
    // This differs from the listed name only in the case of a byte above 0x7F, which the
    // comparison does not fold.
    EXPECT_FALSE(ContainsCategory(names, "FRAN\xC7" "AIS"));
    EXPECT_FALSE(ContainsCategory(names, "Span"));
    EXPECT_FALSE(ContainsCategory(names, ""));
}

// Read writes the section, builds a service for the given wire type, and reads the ignored list
// and then the conversions with their defaults. It copies both lists out and returns the file as
// the service left it.
class CategorySettingsTest : public ::testing::Test {
protected:
    std::string Read(int wireType, const std::string& sectionLines) {
        testsupport::WriteFileBytes(ini, "[Service4]\r\n" + sectionLines);
        CComWireService service(station, wireType);
        service.ReadIgnoredCategories(ini, "Service4", "Spanish");
        service.ReadCategoryConversions(ini, "Service4", "h-Affiliate,s-Sports");
        ignored = service.m_IgnoredCategories;
        conversions = Pairs(service.m_CategoryConversions);
        return testsupport::ReadFileBytes(ini);
    }

    testsupport::ServiceContext station;
    testsupport::TempDir dir;
    std::string ini = dir / "halvfeed.ini";
    std::vector<std::string> ignored;
    Conversions conversions;
};

// These are the comment blocks expected in the file ahead of each key.
const std::string kComments = testsupport::SettingsLines(testsupport::kIgnoredCategoriesCommentLines);
const std::string kConversionComments = testsupport::SettingsLines(testsupport::kCategoryConversionsCommentLines);

// With neither key present, wire types 125 and 126 write each comment block followed by its key
// set to the default, and they parse those defaults.
TEST_F(CategorySettingsTest, ArticleFeedsReadBothListsWithTheirDefaultsWrittenBack) {
    for (int wireType : {125, 126}) {
        SCOPED_TRACE(wireType);
        EXPECT_EQ(Read(wireType, ""), "[Service4]\r\n" + kComments + "Ignored Categories=Spanish\r\n" +
                                          kConversionComments + "Category Conversions=h-Affiliate,s-Sports\r\n");
        EXPECT_EQ(ignored, std::vector<std::string>{"Spanish"});
        EXPECT_EQ(conversions, (Conversions{{"Affiliate", 'h'}, {"Sports", 's'}}));
    }
}

// A key that is present but empty is taken as it stands: the default is not substituted, and both
// lists stay empty.
TEST_F(CategorySettingsTest, AnEmptyValueTurnsTheListsOff) {
    const std::string lines = "Ignored Categories=\r\nCategory Conversions=\r\n";
    Read(125, lines);
    EXPECT_TRUE(ignored.empty());
    EXPECT_TRUE(conversions.empty());
}

// For these types the keys already in the file stay as written and are not read; only the comment
// blocks are appended after them.
TEST_F(CategorySettingsTest, OtherWireTypesWriteOnlyTheCommentsAndKeepBothListsEmpty) {
    const std::string lines = "Ignored Categories=German\r\nCategory Conversions=e-Entertainment\r\n";
    for (int wireType : {124, 0, 118}) {
        SCOPED_TRACE(wireType);
        EXPECT_EQ(Read(wireType, lines), "[Service4]\r\n" + lines + kComments + kConversionComments);
        EXPECT_TRUE(ignored.empty());
        EXPECT_TRUE(conversions.empty());
    }
}

} // namespace
