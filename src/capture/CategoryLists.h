#pragma once
// The article feeds name their categories in words; a service's two lists turn those words into
// the station's category letters and name the categories whose stories are left out.
#include <string>
#include <vector>

struct tagCategoryConversion {
    std::string strName;  // as the feed writes it
    char cLetter = 'z';
};

// "h-Affiliate, e-Entertainment": comma-separated items, each trimmed; an item shorter than three
// characters is skipped. The first character is the letter, the name starts at the third.
std::vector<tagCategoryConversion> ParseCategoryConversions(const std::string& value);
// "Spanish, German": the same items, kept whole.
std::vector<std::string> ParseCategoryNames(const std::string& value);

// The letter of the first conversion whose name equals `name` ignoring ASCII case; 'z' for none.
char CategoryConversionOf(const std::vector<tagCategoryConversion>& conversions, const std::string& name);
// An item equals `name` ignoring ASCII case.
bool ContainsCategory(const std::vector<std::string>& names, const std::string& name);
