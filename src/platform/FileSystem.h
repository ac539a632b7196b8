#pragma once
#include "platform/File.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileInfo {
    std::int64_t size = 0;
    std::time_t modified = 0;
    std::time_t accessed = 0;
    bool isDirectory = false;
    bool isReadOnly = false;  // no write bit at all
};

// Everything here takes native paths.
std::optional<FileInfo> StatPath(const std::string& nativePath);
bool PathExists(const std::string& nativePath);
bool IsDirectory(const std::string& nativePath);
bool RemoveFile(const std::string& nativePath);
bool MakeDirectory(const std::string& nativePath);        // one level, 0755
bool RenameNoReplace(const std::string& from, const std::string& to);  // fails when `to` exists
bool ReplaceFile(const std::string& from, const std::string& to);      // atomic rename over `to`
bool SetReadOnly(const std::string& nativePath, bool readOnly);

// A copy of a regular file with its permission bits and times, written beside `to` first and
// renamed into place whole, so no reader ever meets half a copy. With failIfExists an existing
// `to` stays and the copy fails; otherwise it is replaced.
bool CopyFile(const std::string& from, const std::string& to, bool failIfExists);

// A fresh file beside nativePath for writing its replacement: "." + name + "." + pid + "-" + n +
// ".tmp", created exclusively without following links, 0600. Its path, or empty when none could be made.
std::string OpenTempBeside(const std::string& nativePath, File& temp);

// Puts a finished temporary file (from OpenTempBeside) in the place of nativePath: it takes the
// original's permission bits and, where allowed, its owner, goes to disk, and is renamed over it.
// Without an original it fails, unless modeWhenNew gives the new file's permission bits.
// On any failure the temporary file is removed and the original stays as it was.
bool CommitReplacement(File& temp, const std::string& tempPath, const std::string& nativePath,
                       std::optional<mode_t> modeWhenNew = std::nullopt);

// Names in a folder (no "." or ".."), sorted by name ignoring ASCII case. Names holding '\'
// are skipped: they could not be told apart from a folder separator in a path text.
std::vector<std::string> ListDirectory(const std::string& nativeFolder);

// ASCII-only, like every case comparison of the station.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualsNoCase(const std::string& a, const std::string& b);
int CompareNoCase(const std::string& a, const std::string& b);

} // namespace platform
