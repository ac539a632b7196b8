#include "foundation/Settings.h"

#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

std::string GetIniString(const std::string& section, const std::string& key, const std::string& defaultValue,
                         const std::string& iniPath, bool forceWrite) {
    std::string value =
        platform::GetPrivateProfileString(section, key, kIniMissingKey, kIniValueBufferSize, iniPath);
    const bool missing = value == kIniMissingKey;
    if (missing)
        value = defaultValue.substr(0, kIniValueBufferSize - 1);
    // A present key is written back as read, so quotes, outer blanks and an over-long tail go;
    // the profile layer leaves the file untouched when that changes nothing. A failed write-back
    // leaves the old file whole, and the caller still gets its value.
    if (forceWrite || !missing)
        platform::WritePrivateProfileString(section, key, value, iniPath);
    return value;
}

bool GetIniBool(const std::string& section, const std::string& key, bool bDefault, const std::string& iniPath,
                bool forceWrite) {
    const std::string value = GetIniString(section, key, bDefault ? "Yes" : "No", iniPath, forceWrite);
    return platform::EqualsNoCase(value, "Yes") || platform::EqualsNoCase(value, "True") ||
           platform::EqualsNoCase(value, "On");
}

int GetIniInt(const std::string& section, const std::string& key, int nDefault, const std::string& iniPath,
              bool forceWrite) {
    return platform::ParseLeadingInt(GetIniString(section, key, std::to_string(nDefault), iniPath, forceWrite));
}

void LoadDriveFolders(const std::string& iniPath) {
    // Native folders can be longer than a setting's 299 characters.
    constexpr std::size_t kFolderBufferSize = 4096;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        platform::SetDriveFolder(
            letter, platform::GetPrivateProfileString("Drives", std::string(1, letter), "", kFolderBufferSize, iniPath));
}
