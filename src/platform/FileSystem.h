#pragma once
#include "platform/File.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace platform {

struct FileInfo {
    enum class Kind { Regular, Directory, Link, Other };

    std::int64_t size = 0;
    std::time_t modified = 0;
    std::time_t accessed = 0;
    bool isDirectory = false;
    bool isReadOnly = false;  // no write bit at all
    Kind kind = Kind::Other;
    // Which file and which version of it: a name that now holds another file, or the same file
    // written again, no longer matches.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNs = 0;  // the nanoseconds of the last write

    bool SameVersion(const FileInfo& other) const {
        return device == other.device && inode == other.inode && size == other.size && modified == other.modified &&
               modifiedNs == other.modifiedNs;
    }
};

// Everything here takes native paths.
std::optional<FileInfo> StatPath(const std::string& nativePath);
// The name itself: a symbolic link is described as a link.
std::optional<FileInfo> StatName(const std::string& nativePath);
std::optional<FileInfo> StatFile(const File& file);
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
// ".tmp", created exclusively without following links, createMode less the umask (0600 keeps it
// ours alone). Its path, or empty when none could be made.
std::string OpenTempBeside(const std::string& nativePath, File& temp, mode_t createMode = 0600);

// A finished file from OpenTempBeside goes in the place of nativePath: with the permission bits
// of the file it replaces, where there is one; with replace false only where there is none.
bool PutInPlace(const std::string& tempPath, const std::string& nativePath, bool replace);

// Puts a finished temporary file (from OpenTempBeside) in the place of nativePath: it takes the
// original's permission bits and, where allowed, its owner, goes to disk, and is renamed over it.
// Without an original it fails, unless modeWhenNew gives the new file's permission bits.
// On any failure the temporary file is removed and the original stays as it was.
bool CommitReplacement(File& temp, const std::string& tempPath, const std::string& nativePath,
                       std::optional<mode_t> modeWhenNew = std::nullopt);

// Names in a folder (no "." or ".."), sorted by name ignoring ASCII case. Names holding '\'
// are skipped: they could not be told apart from a folder separator in a path text.
std::vector<std::string> ListDirectory(const std::string& nativeFolder);
// Every name in a folder (no "." or ".."), '\' and line breaks included, in ListDirectory's order;
// none when the folder cannot be opened.
std::optional<std::vector<std::string>> ReadFolderNames(const std::string& nativeFolder);

// A folder listed over and over, as a watched folder is. Its descriptor stays open between
// listings, saving the walk to it; it is opened again by name at the first listing once it has
// been open for kReopenAfterMs, and whenever the folder it holds has gone, so a folder replaced
// under its name is followed however seldom an idle folder is listed. While the folder's own
// times stand still since a listing well after its last change, no entry came or went: the names
// of that listing serve again, and the folder is read again at least every kFullEvery listings.
// While it keeps changing its times are looked at every kLookEvery listings only.
class FolderReader {
public:
    static constexpr std::uint64_t kReopenAfterMs = 10000;
    static constexpr int kFullEvery = 16;
    static constexpr int kLookEvery = 8;

    FolderReader() = default;
    ~FolderReader();
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    void SetFolder(std::string nativeFolder);
    const std::string& Folder() const { return m_folder; }
    // As ReadFolderNames; after a failure LastError() gives its errno.
    std::optional<std::vector<std::string>> ReadNames();
    int LastError() const { return m_nLastError; }
    // The last ReadNames served the listing before it: no entry came or went since.
    bool ServedAgain() const { return m_bServedAgain; }
    // A name of the folder as StatName would see it, looked up inside the open folder, so a big
    // folder's scan does not walk the whole path once per name. Without an answer, *error (when
    // given) holds the errno: ENOENT when there is no such name.
    std::optional<FileInfo> StatEntry(const std::string& name, int* error = nullptr) const;

private:
    void Close();

    std::string m_folder;
    int m_fd = -1;
    bool m_bReadsFill = false;
    std::uint64_t m_nOpenedMs = 0;  // monotonic
    struct stat m_Stamp {};
    std::vector<std::string> m_Names;
    bool m_bNamesHold = false;
    int m_nReused = 0;
    int m_nUnlooked = 0;
    bool m_bServedAgain = false;
    int m_nLastError = 0;
};

// Where a write meant for nativePath must go so that a symbolic link stays a link: the file the
// link (or chain of links) points to, which need not exist yet; nativePath itself when it is no link.
std::string LinkTarget(const std::string& nativePath);
// Removes what OpenTempBeside left beside nativePath for a process that has ended (or for an
// earlier process under this one's id): files that a killed writer never put in place.
void RemoveLeftoverTemps(const std::string& nativePath);
// The same for every file of a folder: how many went.
int RemoveLeftoverTempsIn(const std::string& nativeFolder);

// ASCII-only, like every case comparison of the station.
inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool EqualsNoCase(const std::string& a, const std::string& b);
int CompareNoCase(const std::string& a, const std::string& b);

} // namespace platform
