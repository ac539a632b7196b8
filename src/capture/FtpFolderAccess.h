#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/FTPFile.h"
#include "access/FtpClientPool.h"
#include "access/FtpPath.h"
#include "capture/FolderAccess.h"

// A watched folder named by an ftp URL (credentials may ride between bars), through the file
// layer. One listing gives every file's size and time, and leaves out folders and links. Every
// operation waits out the pacing of the folder's server.
//
// A file read must be told later from one written under its name after the download. A listing's
// time is often only the minute, so a file is downloaded once it has been listed unchanged for
// more than a minute: whatever is written after that lists another minute, and the listing at the
// delete tells. Sooner only where the server's MDTM time tells, and only once the server has shown
// in its session that its times are precise and honest: times with seconds (not every one on a
// whole minute), that match each file's listed minute up to a time-zone offset, and the same
// again for a file whose listing has not changed. A server that fails one of these is not asked
// again in its session, and one line says why. A version of a file is read at most twice: a file
// whose time changed under an unchanged listing is read again only once the listing can tell.
class CFtpFolderAccess : public IFolderAccess {
public:
    // The most a download of a file listed without a byte count may bring; one listed with one
    // brings no more than that.
    static constexpr std::int64_t kUnlistedDownloadLimit = 64 * 1024 * 1024;
    // A listing's time is the minute.
    static constexpr std::uint64_t kTimeGrainMs = 60000;
    // Whole-minute times for this many files, and none finer: the server gives minutes only.
    static constexpr int kOnTheMinuteFiles = 3;

    // `folder` as the service names it, ending in its separator.
    explicit CFtpFolderAccess(std::string folder);

    const std::string& Shown() const override { return m_strShown; }
    std::string WorkQueue() const override { return FtpSessionName(m_strFolder); }
    void SayLinesTo(std::function<void(const std::string&)> addLine) override { m_AddLine = std::move(addLine); }
    // A listing gives every file's size and time: nothing is known without it.
    const std::vector<FolderEntry>* List(const FolderKnown& known) override;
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

    // One listing of the folder, and when its answer was in (monotonic ms).
    struct Listing {
        std::vector<FolderEntry> files;
        std::vector<bool> toTheMinute;  // the entry's time gives at least the hour and minute
        std::uint64_t atMs = 0;
    };

    // A version of a file as listings have shown it since a time (monotonic ms).
    struct Sighting {
        FolderVersion version;
        std::uint64_t sinceMs = 0;
        bool toTheMinute = false;
        bool timesAsked = false;  // the server's times were asked of it while still unproven
        // Read, and found under its name again without a proof that it is the file read: it is
        // read again only once its listing can tell.
        bool timeSpent = false;
    };

    // How a file read will be told from one written after its download.
    struct ReadProof {
        std::optional<FtpFileTime> mdtm;  // its server time before the download; none: its listing
        bool proven = false;              // a file written after the download shows another
    };

    // A file object for one operation, under the close's deadline once there is one.
    std::unique_ptr<CFTPFile> Operation();
    // After an operation on `file`: why it failed.
    void Note(const CFTPFile& file);
    // The folder's listing; none when the server gave none (m_strFailure says why).
    std::optional<Listing> ListFolder();
    std::string FilePath(const std::string& name) const { return m_strFolder + name; }
    ItemReferences& ReferencesOf(const FolderEntry& file);

    // What the server's session has shown of its times, looked at once a round.
    FtpTimeEvidence::Trust TimeTrust();
    // The server's times are not used for the rest of its session; the first time, a line says
    // what it `gave`.
    void DistrustTimes(const std::string& gave);
    // The server's time of a file listed with `time`: NotSupported too once the answer fails a
    // check; m_nTimeAnsweredMs is when it came.
    FtpFileTime AskTime(const std::string& name, std::int64_t time, bool toTheMinute);
    // The time that will tell the file listed as `seen` from one written after a download now;
    // none while the server's times cannot tell it.
    std::optional<FtpFileTime> TimeToTellApart(const std::string& name, Sighting& seen);
    // The file listed as it was read: whether its server time is still the one it had then.
    FolderLook LookAtTime(const std::string& name, const FolderEntry& listed, bool toTheMinute, const FtpFileTime& read);

    const std::string m_strFolder;
    const std::string m_strShown;
    std::string m_strServer;  // "host:port", for the lines that name it
    std::function<void(const std::string&)> m_AddLine;
    std::string m_strFailure;
    std::unordered_map<std::string, Sighting> m_Sightings;
    std::uint64_t m_nListedAtMs = 0;  // when the last listing came that a round scanned
    std::unordered_map<std::string, ReadProof> m_ReadProofs;
    std::uint64_t m_nTimeAnsweredMs = 0;
    // What the session has shown of the server's times, as this round last looked.
    std::optional<FtpTimeEvidence::Trust> m_Trust;
    bool m_bTimesAskedThisRound = false;  // a file's times were asked while still unproven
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
