#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "capture/WireTypes.h"

class CComWireService;
struct tagSCAN_TWICE_FILES;

// One scan's look at a file of a watched folder, the same for a local folder and one on an FTP
// server; the input brings what it found and its own file operations.

// The audio file that comes with a story file, as the scan found it.
struct CompanionSeen {
    std::int64_t size = 0;
    std::int64_t time = 0;
};

struct ScannedFile {
    const std::string& name;
    std::int64_t size = 0;
    std::int64_t time = 0;
    std::optional<CompanionSeen> companion;
    bool inHand = false;  // the block in hand came from it
};

// What a scan needs of its service, so that it can run away from the tick.
struct FolderScanRules {
    bool captureEnabled = true;
    FolderFiles files = FolderFiles::Plain;
};
FolderScanRules FolderScanRulesOf(const CComWireService& service);

// The entries by name, so a scan of a big folder costs one lookup per name. Built at the start
// of a scan (entries may have gone since the last), kept up as the scan adds entries.
class CScanTwiceIndex {
public:
    void Build(const std::vector<tagSCAN_TWICE_FILES>& entries);
    tagSCAN_TWICE_FILES* Find(std::vector<tagSCAN_TWICE_FILES>& entries, const std::string& name) const;
    void Add(const std::string& name, std::size_t at) { m_At.emplace(name, at); }

private:
    std::unordered_map<std::string, std::size_t> m_At;
};

struct ScannedFileOps {
    std::function<bool(const std::string& name)> deleteFile;
    // Wire type 124: the audio files the item names are ready.
    std::function<bool(const std::string& name)> referencesReady;
};

// How the service's files wait for their audio.
FolderFiles FolderFilesOf(const CComWireService& service);

// Counts the scan: a new name gets an entry at the end with one pass; a known one gains a pass
// while its size, time and companion (when there is one) are unchanged, else starts again at one
// pass, untaken. Then, unless it is in hand: deleted while capture is off and when empty at its
// 19th pass; an item whose references are not ready starts again at one pass. Failed deletes are
// left for the next scan to meet again. Returns the file's entry, marked seen.
tagSCAN_TWICE_FILES& SeeFolderFile(const FolderScanRules& rules, std::vector<tagSCAN_TWICE_FILES>& entries,
                                   CScanTwiceIndex& index, const ScannedFile& file, const ScannedFileOps& ops);

// Reads up to `size` bytes: the count, 0 at the end, below 0 on a failure.
using ReadSome = std::function<std::int64_t(char* buffer, std::size_t size)>;

// Hands each name that follows "OriginalFileName=\"" up to the next '"' to onName, in file order,
// until onName returns true. The file is text: it ends at its first zero byte. A name longer than
// any file name is passed over, and one without its closing quote is none.
void ForEachReferencedName(const ReadSome& read, const std::function<bool(const std::string&)>& onName);
