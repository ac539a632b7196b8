#pragma once
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/FolderAccess.h"

// A watched folder named by an ftp URL (credentials may ride between bars), through the file
// layer. One listing gives every file's size and time, and leaves out folders and links. Every
// operation waits out the pacing of the folder's server.
//
// A listing's time is often only the minute: a file replaced by another of the same size within
// it looks the same. A file read is timed finer where the server answers MDTM; where neither
// time can tell the file read from one written after it, the file is not deleted but read again.
class CFtpFolderAccess : public IFolderAccess {
public:
    // The most a download of a file listed without a byte count may bring; one listed with one
    // brings no more than that.
    static constexpr std::int64_t kUnlistedDownloadLimit = 64 * 1024 * 1024;
    // A listing's time is the minute.
    static constexpr std::uint64_t kTimeGrainMs = 60000;

    // `folder` as the service names it, ending in its separator.
    explicit CFtpFolderAccess(std::string folder);

    const std::string& Shown() const override { return m_strShown; }
    std::string WorkQueue() const override { return FtpSessionName(m_strFolder); }
    const std::vector<FolderEntry>* List() override;
    std::string Failure() const override { return m_strFailure; }
    FolderLook LookAgain(const std::string& name, const FolderVersion& read) override;
    std::optional<CompanionSeen> Companion(const FolderScanRules& rules, const FolderEntry& file) override;
    bool ReferencesReady(const std::string& name) override;
    void EndScan() override;
    ReadResult Read(FolderRead& read, std::string& bytes) override;
    bool Remove(const std::string& name) override;
    void FinishBy(std::uint64_t deadlineMs) override { m_nDeadlineMs = deadlineMs; }
    void ReadList(std::vector<tagSCAN_TWICE_FILES>& entries) override;
    bool WriteList(const std::string& text, bool listed) override;

private:
    // The names a type-124 item gives its audio, read once for each version of the item.
    struct ItemReferences {
        FolderVersion version;
        bool read = false;  // the item could be read
        bool seen = false;  // by this scan
        std::vector<std::string> names;
    };

    // A file object for one operation, under the close's deadline once there is one.
    std::unique_ptr<CFTPFile> Operation();
    // After an operation on `file`: why it failed.
    void Note(const CFTPFile& file);
    // The folder's listing; none when the server gave none (m_strFailure says why).
    std::optional<std::vector<FolderEntry>> ListFolder();
    std::string FilePath(const std::string& name) const { return m_strFolder + name; }
    ItemReferences& ReferencesOf(const FolderEntry& file);
    // The time of a file just read (`time` from before its download, asked at `askedMs`), to tell
    // it later from a file written after it.
    void NoteReadTime(const std::string& name, const FolderVersion& listed, const FtpFileTime& time,
                      std::uint64_t askedMs);

    // A version of a file as listings have shown it since a time (monotonic ms).
    struct Sighting {
        FolderVersion version;
        std::uint64_t sinceMs = 0;
    };
    // A file read: the time the server gave it then, and whether a file written after the read
    // would show another time.
    struct ReadTime {
        std::optional<FtpFileTime> mdtm;
        bool tellsApart = false;
    };

    const std::string m_strFolder;
    const std::string m_strShown;
    std::string m_strFailure;
    std::unordered_map<std::string, Sighting> m_Sightings;
    std::unordered_map<std::string, ReadTime> m_ReadTimes;
    // The close's: set from the tick, read by the worker's operations.
    std::atomic<std::uint64_t> m_nDeadlineMs{0};
    std::vector<FolderEntry> m_Listing;
    std::unordered_map<std::string, const FolderEntry*> m_ByName;  // filled when a scan asks
    std::map<std::string, ItemReferences> m_References;
    // The file being read block after block, downloaded once.
    std::unique_ptr<CFTPFile> m_pOpen;
    std::string m_strOpenName;
    FolderVersion m_OpenVersion;
    std::int64_t m_nOpenAt = 0;
    std::int64_t m_nOpenLength = 0;
};
