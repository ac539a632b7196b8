#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "capture/FolderScan.h"

struct tagSCAN_TWICE_FILES;

// Which version of a file a folder holds under a name: a new file under the name, or the same one
// written again, differs in one of these. A server's listing tells only size and time.
struct FolderVersion {
    std::int64_t size = 0;  // below 0: the listing gave no byte count
    std::int64_t time = 0;  // last write, seconds
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t timeNs = 0;

    bool operator==(const FolderVersion&) const = default;
    bool SameVersion(const FolderVersion& other) const { return *this == other; }
};

// A name of a watched folder as one listing found it.
struct FolderEntry {
    // Other: a link, a device, a pipe. Unlooked: the name is there, but a look at it failed.
    // Known: the name is there and was not looked at again (FolderKnown): its file is as the last
    // look found it, until a read or a later look says otherwise.
    enum class Kind { File, Folder, Other, Unlooked, Known };

    std::string name;
    Kind kind = Kind::File;
    bool readOnly = false;  // no write bit at all
    FolderVersion version;
};

// What a watched folder holds now under the name of a file that was read. A look that failed
// tells nothing of the file: it is neither there nor gone.
enum class FolderLook {
    Same,      // the file that was read
    Replaced,  // another file, or one the folder cannot tell from another: it is read again
    Absent,
    Failed,
    Later,     // the folder cannot tell yet whether it is the file that was read: ask again
};

// The names whose file a round needs no look at: it knows them, and the read checks each file
// it takes against what it knows.
using FolderKnown = std::function<bool(const std::string& name)>;

// One read of a watched folder's file: `version` is the file as the caller knows it (from the
// listing, or from the first block), and comes back as the file was read.
struct FolderRead {
    std::string name;
    FolderVersion version;
    bool readOnly = false;
    std::int64_t offset = 0;
    std::size_t max = 0;
    // A file that is no longer the version asked for is read as it is now: to its current end,
    // and from `offset` on only where it grew in place. Else it is not read.
    bool asItIs = false;
};

// A watched folder's files, by name inside the folder: a local folder or one on an FTP server. The
// folder input runs the same rounds over either; what the two tell apart stays here. Every
// operation may wait (a big folder, a hung mount, a server): the input runs none on the tick.
class IFolderAccess {
public:
    enum class ReadResult {
        Read,
        InUse,    // its writer still holds it
        Changed,  // not the version asked for: nothing read
        Failed,   // it stays in the folder
        TooBig,   // more came than the file can hold: it stays in the folder
        // Not yet: the folder could not tell this version of the file from one written after a
        // download now. Nothing read; it may be chosen again.
        Later,
        Gone,     // no longer in the folder: nothing read
    };

    virtual ~IFolderAccess() = default;

    // The folder as status lines show it: never a password.
    virtual const std::string& Shown() const = 0;
    // Folders whose operations wait in turn on one thing (an FTP server's session) name it alike,
    // and their rounds share one queue: they hold one thread between them. Empty: a queue of its own.
    virtual std::string WorkQueue() const { return {}; }
    // Where the access's own lines go, from the thread of its operations.
    virtual void SayLinesTo(std::function<void(const std::string&)> /*addLine*/) {}
    // Every name in the folder, in the folder's order, kept until the next listing for the
    // lookups below; null when the folder could not be listed (Failure says why), which is never
    // an empty folder. A name `known` answers for may come as Kind::Known, unlooked at.
    virtual const std::vector<FolderEntry>* List(const FolderKnown& known) = 0;
    // Why the last listing or look failed, in words.
    virtual std::string Failure() const = 0;
    // The last listing served the one before: no entry came or went since.
    virtual bool ListedAgain() const { return false; }
    // The file under a name now, against the version that was read (as Read gave it back).
    virtual FolderLook LookAgain(const std::string& name, const FolderVersion& read) = 0;
    // The audio that comes with a story file, as this listing shows it.
    virtual std::optional<CompanionSeen> Companion(const FolderScanRules& rules, const FolderEntry& file) = 0;
    // Wire type 124: the audio files an item names are ready.
    virtual bool ReferencesReady(const std::string& name) = 0;
    // After each scan of the listing.
    virtual void EndScan() {}
    // Up to `max` bytes from `offset` of the file: all of them, or what is left of it, or none.
    // A file read block after block is asked for its blocks in order.
    virtual ReadResult Read(FolderRead& read, std::string& bytes) = 0;
    virtual bool Remove(const std::string& name) = 0;
    // Closing: every operation from now on ends by this monotonic time, without pacing.
    virtual void FinishBy(std::uint64_t /*deadlineMs*/) {}
    // The list file's lines into `entries`.
    virtual void ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) = 0;
    // True when the folder now holds `text` as its list file; `listed` when the listing had one.
    virtual bool WriteList(const std::string& text, bool listed) = 0;
};
