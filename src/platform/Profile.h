#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The sections-and-keys settings file, with the private-profile behaviour the station was written
// against: section and key names compare ignoring ASCII case; a value read loses its surrounding
// blanks and one pair of enclosing quotation marks and is cut to size-1 characters; a missing file,
// section or key gives the default; "key=" gives the empty text. Writing replaces the key's line in
// place or appends it at the end of its section (the section is appended when missing); lines end in
// CR LF; every other line, comment and the key order stay byte for byte.
//
// The file is parsed once and kept in memory (re-read when it changes on disk); each write goes
// through whole (temp file + rename) readable and writable by its owner alone (0600, or the file's
// own mode where that is stricter); a settings file that is a symbolic link stays one, its target
// rewritten. Paths are path texts (NativePath.h).
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& iniPath);
// The names of a section's keys as written, each once (where it first stands), in file order; none
// for a missing section or file.
std::vector<std::string> GetPrivateProfileKeyNames(const std::string& section, const std::string& iniPath);
// A key's line is rewritten as "name=value" unless it already reads so (its line end aside), in
// which case the file stays as it is. False when nothing was written:
// a read-only or unreadable file (rewriting it would lose what we could not read), a section, key
// or value holding a line break, a new key or section whose line would not read back as itself
// ("a=b", "[x]", ";x"), or a failed write-through (the file on disk is then untouched).
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& iniPath);
// While one lives, the writes its thread makes to that settings file stay in memory and go to the
// disk together at Commit (or at its end): a start that writes back hundreds of keys rewrites the
// file once. Reads see the writes at once; a write from another thread takes them along.
class ProfileWriteBatch {
public:
    explicit ProfileWriteBatch(const std::string& iniPath);
    ~ProfileWriteBatch();
    ProfileWriteBatch(const ProfileWriteBatch&) = delete;
    ProfileWriteBatch& operator=(const ProfileWriteBatch&) = delete;

    // False when the file could not be written: the disk keeps the file as it was, and reads see
    // it again. Later writes go through one at a time.
    bool Commit();

private:
    std::string m_nativePath;
    bool m_bOpen = false;
};

// Removes the temporary files a writer killed on its way left beside the settings file.
void RemoveLeftoverProfileTemps(const std::string& iniPath);
// What reading back gives for a value stored as it stands: its surrounding blanks and one pair of
// enclosing quotation marks taken off.
std::string_view ProfileValueAsRead(std::string_view stored);

// The leading decimal number of the value (saturating at 32 bits), else the default.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int defaultValue,
                         const std::string& iniPath);

// Leading blanks, an optional sign, then digits up to the first other character; 0 without
// digits. Too large for 32 bits saturates at INT_MAX / INT_MIN.
int ParseLeadingInt(std::string_view text);
// The same read in 64 bits, saturating at INT64_MAX / INT64_MIN.
std::int64_t ParseLeadingInt64(std::string_view text);

} // namespace platform
