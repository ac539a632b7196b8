/*
 * Checks the NWS product tables and the lookups built on them. Each group pairs a category letter
 * with its products and a strCodes string in which every code takes four characters: the code and
 * a blank. Lookup searches those strings group by group, so a key's group letter and name come
 * from the first group, and the four-byte slot, that holds the match. DescribeProduct applies a
 * lookup to a story header's category and slug. CategoryForProductId maps numeric IDs through a
 * separate range table.
 */
#include "parsers/NwsProducts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace {

TEST(NwsProductsTest, TableHoldsNineGroupsOf363CodesAnd24IdRanges) {
    const std::size_t expectedCounts[] = {21, 15, 80, 125, 14, 23, 17, 41, 27};
    std::string categories;
    std::size_t total = 0;
    std::set<std::string_view> codes;
    for (std::size_t g = 0; g < g_NwsProductGroups.size(); ++g) {
        const tagNwsProductGroup& group = g_NwsProductGroups[g];
        SCOPED_TRACE(group.cCategory);
        // The expected counts sum to 363, matching the total checked below.
        EXPECT_EQ(group.products.size(), expectedCounts[g]);
        // Every code occupies exactly four characters of strCodes, so the slot of a match is its
        // offset divided by 4.
        EXPECT_EQ(group.strCodes.size(), 4 * group.products.size());
        categories += group.cCategory;
        total += group.products.size();
        for (std::size_t i = 0; i < group.products.size(); ++i) {
            const tagNwsProduct& product = group.products[i];
            EXPECT_EQ(group.strCodes.substr(4 * i, 4), std::string(product.code) + " ");
            EXPECT_LE(product.name.size(), kNwsNameLength);
            // Only WST and RCS have no name.
            EXPECT_EQ(product.name.empty(), product.code == "WST" || product.code == "RCS") << product.code;
            codes.insert(product.code);
        }
    }
    EXPECT_EQ(g_NwsProductGroups.size(), 9u);
    EXPECT_EQ(total, 363u);
    EXPECT_EQ(codes.size(), 363u);
    // The C++ literal "\\" is one backslash, so this is nine letters, one per group and in group
    // order.
    EXPECT_EQ(categories, "=+\\|[{]Z1");
    EXPECT_EQ(g_ProductIdRanges.size(), 24u);
    // The map holds one entry per code, which needs every code to be unique, as the set size above
    // checks.
    EXPECT_EQ(BuildProductMap().size(), 363u);
}

TEST(NwsProductsTest, LookupGivesTheFirstGroupsLetterAndTheNameAtTheMatch) {
    struct Case {
        std::string code;
        std::optional<char> category;  // none: not in the table
        std::string name;
    };
    // Each group is covered at its first code, a middle code and its last code. A lookup returns
    // the group's letter and the name stored at the matching slot.
    const Case cases[] = {
        // The first, a middle and the last code of each group, and the names the table is known by.
        {"ADR", '=', "Wx Schedule"}, {"ADW", '=', "NWWS Admin."}, {"BAC", '=', "Backup Request"}, {"TMA", '=', "Tsunami Admin"},
        {"ASA", '+', "Air Stagnation"}, {"SPS", '+', "Special Wx"}, {"WSW", '+', "Winter Weather"},
        {"AGF", '\\', "Agri. Forecast"}, {"ZFP", '\\', "Zone"}, {"AFD", '\\', "Area Discuss'n"}, {"FA0", '\\', "Avtn Pacific"},
        {"VER", '\\', "Verification"},
        {"ABV", '|', "Upper Air Data"}, {"LSR", '|', "Local Storm"}, {"MTR", '|', "Metar Surf. Wx"}, {"WS9", '|', "Sigmet 9"},
        {"WST", '|', ""},
        {"30A", '[', "30 Day Outlook"}, {"SWO", '[', "Severe Weather"}, {"GLO", '[', "Great Lakes Ou"},
        {"AWG", '{', "Avtn Warning"}, {"FFW", '{', "Flash Flood"}, {"SVR", '{', "Severe Tstorm"}, {"TOR", '{', "TORNADO"},
        {"TSM", '{', "TSUNAMI/SEISMC"}, {"WVM", '{', "Volcano"},
        {"CFA", ']', "Coastal Fld Wt"}, {"SVS", ']', "SEVERE WX Stmt"}, {"TSU", ']', "TSUNAMI"}, {"WWA", ']', "Watch Status"},
        {"IWC", 'Z', "Wind Chill"}, {"CLI", 'Z', "Daily Climate"}, {"WRK", 'Z', "Work Schedule"}, {"RCS", 'Z', ""},
        {"OPU", '1', "Misc Products"}, {"MRM", '1', "Model Run M"}, {"TWB", '1', "Transcribed Wx"},
        // A plain substring search: a key may straddle a code and its blank; the name is the one
        // whose slot holds the match.
        {"R A", '=', "Wx Schedule"}, {"DW ", '=', "NWWS Admin."},
        // Case counts; unknown codes and keys of any other length change nothing.
        {"sps", std::nullopt, ""}, {"XYZ", std::nullopt, ""}, {"AB1", std::nullopt, ""},
        {"SP", std::nullopt, ""}, {"A", std::nullopt, ""}, {"", std::nullopt, ""}, {"SPSX", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("code '" + c.code + "'");
        const std::optional<NwsMatch> match = NwsLookup(c.code);
        ASSERT_EQ(match.has_value(), c.category.has_value());
        if (match) {
            EXPECT_EQ(match->category, *c.category);
            EXPECT_EQ(match->name, c.name);
        }
    }
}

// A known code sets the category and appends "-" and the name to the slug, keeping at most 24
// characters. An empty name such as WST's changes only the category. An unknown code leaves both
// untouched, so the preset 'q' stays.
TEST(NwsProductsTest, DescribeProductAppendsTheNameWithinTheSlug) {
    struct Case {
        std::string slug;
        std::string code;
        char category;
        std::string described;
    };
    const Case cases[] = {
        {"MKCSPSTOP", "SPS", '+', "MKCSPSTOP-Special Wx"},
        {"MKCWSTTOP", "WST", '|', "MKCWSTTOP"},
        {"MKCXYZTOP", "XYZ", 'q', "MKCXYZTOP"},
        // 24 characters at most.
        {"ABCDEFGHIJKLMNO", "TSM", '{', "ABCDEFGHIJKLMNO-TSUNAMI/"},
    };
    for (const Case& c : cases) {
        tagStoryHeader header;
        header.cCategory = 'q';
        c.slug.copy(header.szSlug, 24);
        DescribeProduct(c.code, header);
        EXPECT_EQ(header.cCategory, c.category) << c.code;
        EXPECT_EQ(std::string(header.szSlug), c.described);
    }
}

// IDs 1 to 3799 fall into 24 contiguous ranges lettered A to X, in which 100–199 ('D') comes
// between 'A' and 'B'. IDs 0 and 3800 upward, including the largest unsigned value, give 'z'.
TEST(NwsProductsTest, ProductIdRangesGiveTheirLetters) {
    struct Case {
        unsigned id;
        char category;
    };
    const Case cases[] = {
        {0, 'z'},     {1, 'A'},     {99, 'A'},    {100, 'D'},   {150, 'D'},   {199, 'D'},   {200, 'B'},   {299, 'B'},
        {300, 'C'},   {599, 'C'},   {600, 'E'},   {674, 'E'},   {675, 'F'},   {874, 'F'},   {875, 'G'},   {1094, 'G'},
        {1095, 'H'},  {1244, 'H'},  {1245, 'I'},  {1443, 'I'},  {1444, 'J'},  {1543, 'J'},  {1544, 'K'},  {1718, 'K'},
        {1719, 'L'},  {1843, 'L'},  {1844, 'M'},  {2003, 'M'},  {2004, 'N'},  {2143, 'N'},  {2144, 'O'},  {2268, 'O'},
        {2269, 'P'},  {2393, 'P'},  {2394, 'Q'},  {2518, 'Q'},  {2519, 'R'},  {2643, 'R'},  {2644, 'S'},  {2793, 'S'},
        {2794, 'T'},  {3093, 'T'},  {3094, 'U'},  {3293, 'U'},  {3294, 'V'},  {3493, 'V'},  {3494, 'W'},  {3643, 'W'},
        {3644, 'X'},  {3799, 'X'},  {3800, 'z'},  {4294967295u, 'z'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CategoryForProductId(c.id), c.category) << "id " << c.id;
}

} // namespace
