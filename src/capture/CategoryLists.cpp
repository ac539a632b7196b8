/*
 * Reads a service's two category lists from its settings file and answers lookups on them.
 * ReadCategoryConversions and ReadIgnoredCategories each fetch one comma-separated setting through
 * ReadListSetting, split it with ForEachListItem and store the parsed vector in the service,
 * replacing the previous one. GetCategoryConversion and IsIgnoredCategory then search those stored
 * vectors. A wire type that does not read the lists leaves both vectors empty, so every name
 * converts to 'z' and none is ignored.
 */
#include "capture/CategoryLists.h"

#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "foundation/Globals.h"
#include "foundation/Settings.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace {

// Three is the shortest item that holds a letter, the dash and one character of name; the limit
// applies to both lists.
constexpr std::size_t kShortestItem = 3;

const char* const kConversionComments[] = {
    "This is a string with multiple values, separated by commas,",
    "Where each value is a letter, a dash, and a string.",
    "Spaces are allowed before and after the commas, and will be ignored.",
    "Spaces are not allowed before or after the dash.",
    "Example: \"h-Affiliate,i-Asai Pacific\".",
    "To not use this feature, end the line immediately after the equal sign.",
    "I.e. an empty string, or no value given.",
};

const char* const kIgnoredComments[] = {
    "This is a string with multiple values, separated by commas,",
    "Spaces are allowed before and after the commas, and will be ignored.",
    "Example: \"Spanish, German\".",
    "To not use this feature, end the line immediately after the equal sign.",
    "I.e. an empty string, or no value given.",
};

// Calls onItem for each trimmed, comma-separated item of at least kShortestItem characters, in
// order. Example: " h-News, x ,, i-Asai Pacific," gives "h-News" and "i-Asai Pacific". The item
// "x" is too short, the empty item between commas is dropped, and the trailing comma leaves an
// empty rest that ends the loop.
template <typename OnItem>
void ForEachListItem(const std::string& value, OnItem onItem) {
    std::string rest = Trimmed(value);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string item = Trimmed(rest.substr(0, comma));
        rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
        if (item.size() >= kShortestItem)
            onItem(item);
    }
}

// The comment keys always; the list itself only for the article feeds, which alone use it.
std::string ReadListSetting(int wireType, const std::string& iniPath, const std::string& section,
                            const std::string& key, const char* const* comments, std::size_t commentCount,
                            const std::string& defaultValue) {
    // Keys are numbered from 1, so for conversions they run from "Category Conversions Comment1"
    // to "Category Conversions Comment7".
    for (std::size_t i = 0; i < commentCount; ++i)
        GetIniString(section, key + " Comment" + std::to_string(i + 1), comments[i], iniPath, true);
    if (!ReadsCategoryLists(wireType))
        return {};
    return GetIniString(section, key, defaultValue, iniPath, true);
}

} // namespace

std::vector<tagCategoryConversion> ParseCategoryConversions(const std::string& value) {
    std::vector<tagCategoryConversion> conversions;
    ForEachListItem(value, [&](const std::string& item) {
        // The item's length of at least three keeps substr(2) in range. "h-Affiliate" gives letter
        // 'h' and name "Affiliate". The second character is never looked at.
        conversions.push_back({item.substr(2), item[0]});
    });
    return conversions;
}

std::vector<std::string> ParseCategoryNames(const std::string& value) {
    std::vector<std::string> names;
    ForEachListItem(value, [&](const std::string& item) { names.push_back(item); });
    return names;
}

char CategoryConversionOf(const std::vector<tagCategoryConversion>& conversions, const std::string& name) {
    const auto found = std::find_if(conversions.begin(), conversions.end(), [&](const tagCategoryConversion& c) {
        return platform::EqualsNoCase(c.strName, name);
    });
    // When names are duplicated, the earliest conversion wins.
    return found == conversions.end() ? 'z' : found->cLetter;
}

bool ContainsCategory(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return platform::EqualsNoCase(n, name); });
}

void CComWireService::ReadCategoryConversions(const std::string& iniPath, const std::string& section,
                                              const std::string& defaultValue) {
    m_CategoryConversions = ParseCategoryConversions(ReadListSetting(
        GetWireType(), iniPath, section, "Category Conversions", kConversionComments, std::size(kConversionComments),
        defaultValue));
}

void CComWireService::ReadIgnoredCategories(const std::string& iniPath, const std::string& section,
                                            const std::string& defaultValue) {
    m_IgnoredCategories = ParseCategoryNames(ReadListSetting(GetWireType(), iniPath, section, "Ignored Categories",
                                                             kIgnoredComments, std::size(kIgnoredComments),
                                                             defaultValue));
}

char CComWireService::GetCategoryConversion(const std::string& name) const {
    return CategoryConversionOf(m_CategoryConversions, name);
}

bool CComWireService::IsIgnoredCategory(const std::string& name) const {
    return ContainsCategory(m_IgnoredCategories, name);
}
