#pragma once
// The explanatory keys of the category lists as every AP service writes them into its section.
#include <string>
#include <vector>

namespace testsupport {

inline const std::vector<std::string> kIgnoredCategoriesCommentLines = {
    "Ignored Categories Comment1=This is a string with multiple values, separated by commas,",
    "Ignored Categories Comment2=Spaces are allowed before and after the commas, and will be ignored.",
    "Ignored Categories Comment3=Example: \"Spanish, German\".",
    "Ignored Categories Comment4=To not use this feature, end the line immediately after the equal sign.",
    "Ignored Categories Comment5=I.e. an empty string, or no value given.",
};

inline const std::vector<std::string> kCategoryConversionsCommentLines = {
    "Category Conversions Comment1=This is a string with multiple values, separated by commas,",
    "Category Conversions Comment2=Where each value is a letter, a dash, and a string.",
    "Category Conversions Comment3=Spaces are allowed before and after the commas, and will be ignored.",
    "Category Conversions Comment4=Spaces are not allowed before or after the dash.",
    "Category Conversions Comment5=Example: \"h-Affiliate,i-Asai Pacific\".",
    "Category Conversions Comment6=To not use this feature, end the line immediately after the equal sign.",
    "Category Conversions Comment7=I.e. an empty string, or no value given.",
};

// The lines as the settings file holds them, CR LF after each.
inline std::string SettingsLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

} // namespace testsupport
