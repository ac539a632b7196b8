#pragma once
#include <cstddef>
#include <string>

namespace platform {

// The sections-and-keys settings file, with the private-profile behaviour the station was written
// against: section and key names compare ignoring ASCII case; a value read loses its surrounding
// blanks and one pair of enclosing quotation marks and is cut to size-1 characters; a missing file,
// section or key gives the default; "key=" gives the empty text. Writing replaces the key's line in
// place or appends it at the end of its section (the section is appended when missing); lines end in
// CR LF; every other line, comment and the key order stay byte for byte.
//
// The file is parsed once and kept in memory (re-read when it changes on disk); each write goes
// through whole (temp file + rename, mode kept, new file 0600). Paths are path texts (NativePath.h).
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& iniPath);
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& iniPath);
// The leading decimal number of the value (saturating at 32 bits), else the default.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& iniPath);

} // namespace platform
