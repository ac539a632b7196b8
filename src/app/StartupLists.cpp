/*
 * Reads two start-up lists: a [Categories] key from the settings file, trimmed, stored back and
 * split at its commas, and a description file that sets category and priority names by letter on
 * the given wire service.
 */
#include "app/StartupLists.h"

#include "capture/WireService.h"
#include "foundation/FileString.h"
#include "foundation/Globals.h"
#include "platform/Profile.h"

namespace {

constexpr std::size_t kCategoryListSize = 300;  // at most 299 characters

std::vector<std::string> SplitCategoryList(std::string value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        // A leading comma keeps the whole rest as one item, so "a,,b" gives "a" and ",b"; a
        // trailing comma adds no empty item.
        if (comma == std::string::npos || comma == 0) {
            items.push_back(value);
            break;
        }
        items.push_back(value.substr(0, comma));
        value.erase(0, comma + 1);
    }
    return items;
}

} // namespace

std::vector<std::string> ReadCategoryList(const std::string& iniPath, const std::string& key) {
    const std::string value = Trimmed(platform::GetPrivateProfileString("Categories", key, "", kCategoryListSize, iniPath));
    platform::WritePrivateProfileString("Categories", key, value, iniPath);
    return SplitCategoryList(value);
}

void ReadDescriptionFile(CWireService& service, const std::string& path) {
    CFileString file;
    if (!file.Open(path, CFileString::modeRead | CFileString::shareDenyWrite))
        return;
    std::string line;
    // Whole lines: the tail of a long description must not describe a letter of its own.
    while (file.ReadWholeLine(line)) {
        // Skipping lines whose third character is not a to z keeps letter between 0 and 25.
        if (line.size() < 3 || line[2] < 'a' || line[2] > 'z')
            continue;
        const auto letter = static_cast<std::size_t>(line[2] - 'a');
        // A line of six or fewer characters still replaces the letter's name, with empty text.
        std::string description = line.size() > 6 ? line.substr(6) : std::string();
        if (line[0] == 'c')
            service.m_strCategoryNames[letter] = std::move(description);
        else if (line[0] == 'p')
            service.m_strPriorityNames[letter] = std::move(description);
    }
    file.Close();
}
