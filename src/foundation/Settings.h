#pragma once
#include <string>

// Settings reads with a default and write-back: see Profile.h for the file itself.
inline constexpr const char* kIniMissingKey = "zzKVDefault";
inline constexpr std::size_t kIniValueBufferSize = 300;

std::string GetIniString(const std::string& section, const std::string& key, const std::string& defaultValue,
                         const std::string& iniPath, bool forceWrite);
bool GetIniBool(const std::string& section, const std::string& key, bool bDefault, const std::string& iniPath,
                bool forceWrite);
int GetIniInt(const std::string& section, const std::string& key, int nDefault, const std::string& iniPath,
              bool forceWrite);

// Reads [Drives] "A".."Z" (no write-back) into the path layer's drive folders.
void LoadDriveFolders(const std::string& iniPath);
