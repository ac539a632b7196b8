#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <string_view>

#include "wirefile/WireFormat.h"

// The NWS product table: three-character product codes in nine groups, each group with the
// category letter its products get and a short name per code.
struct tagNwsProduct {
    std::string_view code;  // three characters
    std::string_view name;  // at most 14 characters; empty for the codes that have none
};

struct tagNwsProductGroup {
    char cCategory;
    // The group's codes, each followed by one blank: "ADR ADW RET ...". Lookups search this text
    // as it stands, so a key may straddle a code and its blank.
    std::string_view strCodes;
    std::span<const tagNwsProduct> products;
};

inline constexpr std::size_t kNwsGroupCount = 9;
inline constexpr std::size_t kNwsNameLength = 14;
extern const std::array<tagNwsProductGroup, kNwsGroupCount> g_NwsProductGroups;

struct NwsMatch {
    char category;
    std::string_view name;  // empty for a code without a name
};

// The first group whose code text holds the three characters; nothing for a key of any other
// length (a story too short to hold the code gives a short key).
std::optional<NwsMatch> NwsLookup(std::string_view code);

// The lookup applied to a story: the group's category, and "-" and the name after the slug when
// the code has a name. A code in no group changes nothing.
void DescribeProduct(std::string_view code, tagStoryHeader& header);

// One product code's story letters, for the services that take the code from a file name or a
// filter line.
struct tagHeadlineCatPri {
    std::string strHeadline;  // the product's name, empty for a code without one
    char cCategory = 0;       // the group's letter
    char cPriority = '1';
    char szCode[6] = {};
};

// Every code of the table, each with its first group's letters.
std::unordered_map<std::string, tagHeadlineCatPri> BuildProductMap();

// Product ids 1 to 3799 in ranges, each with an upper-case category letter.
struct tagProductIdRange {
    unsigned first;
    unsigned last;
    char cCategory;
};

inline constexpr std::size_t kProductIdRangeCount = 24;
extern const std::array<tagProductIdRange, kProductIdRangeCount> g_ProductIdRanges;

// The letter of the range that holds the id; 'z' for 0 and for 3800 and up.
char CategoryForProductId(unsigned productId);
