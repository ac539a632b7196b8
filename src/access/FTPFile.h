#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/FtpPath.h"
#include "foundation/FileString.h"

class CFtpClient;
class FtpSessionHold;
struct FtpTimeEvidence;

// A file's last-write time as an FTP server's MDTM gives it.
struct FtpFileTime {
    enum class Result {
        Known,         // the server answered 213 with a time
        NotSupported,  // the server does not do MDTM (500, 502, 504, or a 213 without a time), or
                       // its times are not trusted; it is not asked again while its session lasts
        Failed,        // no time for this file now (550, no reply, no logon): LastError says why
    };
    Result result = Result::Failed;
    std::int64_t seconds = 0;      // since 1 January 1970 UTC
    std::int32_t nanoseconds = 0;  // the fraction of a second the server gave, else 0
    int reply = 0;                 // the code the server answered with; 0 when it was not asked

    bool SameTime(const FtpFileTime& other) const { return seconds == other.seconds && nanoseconds == other.nanoseconds; }
};

// The station's one file interface for local paths and ftp URLs. A file named by a URL is worked
// on as a temporary copy in the station's temporary folder: Open downloads it, Close uploads it
// again when it was opened for writing. Reading goes through a 65536-byte look-ahead that takes
// LF, CR LF, CR and LF CR as line ends. The whole-file operations (copy, exist, size, remove,
// rename, make folder, folder listing) work on both kinds of names. Credentials may ride in a path
// between bars (FtpPath.h); an object keeps the last ones it read for later paths to the same
// server. URL work holds the session of its server and account (FtpClientPool.h) for the length
// of one operation, so threads may work on different objects at once; an object serves one caller
// at a time.
class CFTPFile : public CFileString {
public:
    static constexpr std::size_t kLookAheadSize = 65536;
    // The read history kept behind the look-ahead's index when it is refilled.
    static constexpr std::uint32_t kLookBehind = 1024;
    // Find levels open at once across the process.
    static constexpr int kMaxFindLevels = 9;

    CFTPFile() = default;
    ~CFTPFile() override;

    // Local paths open as CFileString opens them. A URL: its download becomes the temporary copy;
    // with create and without no-truncate nothing is downloaded; with create and no-truncate a
    // file the server confirms missing starts empty, any other failed download fails the open.
    bool Open(const std::string& name, unsigned flags) override;
    // False only when the upload of a URL opened for writing failed: the temporary copy then stays
    // where m_strLastError says.
    bool Close() override;
    std::size_t Read(void* buffer, std::size_t count) override;
    bool ReadString(std::string& text) override;
    std::int32_t Seek(std::int32_t offset, int from) override;
    std::int32_t GetBufferedPosition() override;
    void WriteString(std::string_view text) override;

    bool ParseURL(std::string& path, bool sameServer = false);
    static bool IsUrlPath(const std::string& path) { return ::IsUrlPath(path); }
    static void NormalizePathSlashes(std::string& path) { ::NormalizePathSlashes(path); }
    bool ExtractCredentials(std::string& path, std::string* error = nullptr);

    // Whole files and folders.
    // failIfExists keeps a local destination that is there, as the system's copy does.
    bool CopyFile(std::string source, std::string destination, bool failIfExists);
    bool GetFTPFile(std::string url, std::string local, bool failIfExists = false);
    // The downloads that follow bring at most maxBytes (below 0: any number); one that would bring
    // more fails, and DownloadCut says so.
    void LimitDownload(std::int64_t maxBytes) { m_nDownloadLimit = maxBytes; }
    bool DownloadCut() const { return m_bDownloadCut; }
    // The downloads that follow go by the size the caller's own listing of the folder just gave
    // (below 0: that listing gave no byte count) instead of listing the file first.
    void TakeListedSize(std::int64_t size) { m_ListedSize = size; }
    // When the last download was asked of the server, after its pacing (monotonic milliseconds on
    // platform::Clock); 0 before any.
    std::uint64_t DownloadAskedMs() const { return m_nDownloadAskedMs; }
    bool PutFTPFile(std::string local, std::string url);
    bool Exist(std::string path, std::int64_t minSize = 0);
    std::int64_t GetFileSize(const std::string& path);
    // 0 when the file is gone afterwards (a URL: deleted, or the server lists its folder without
    // it), else -1 with LastError saying why.
    int Remove(std::string path);
    int RemoveFile(std::string path) { return Remove(std::move(path)); }
    int Rename(std::string oldPath, std::string newPath);
    // Every missing level, parents first; 0 when the folder is there at the end, else -1.
    int mkdir(std::string path);
    int mkdirInternal(std::string path);

    // A folder listing of plain files, nestable up to kMaxFindLevels on each thread: the level (or
    // -1) and its first name. A local path may end in a wildcard pattern ("*.*"); a URL lists its
    // object path. *found: a local path, the pattern matched a name ("." of a folder included); a
    // URL, 1 when the server's listing came whole (an empty folder too) and 0 when it did not (no
    // logon, no answer, a refusal, a broken data connection), the level then open without names
    // and LastError saying why.
    int FindFirst(std::string path, std::string& name, int* found = nullptr, int depth = 0, bool* busy = nullptr);
    std::string FindNext(int level, int depth = 0);
    int FindClose(int level, int depth = 0);
    std::int64_t GetFindFileSize(int level);
    // The listing gave the level's current name a byte count (a VMS listing gives blocks).
    bool GetFindFileSizeKnown(int level);
    // The level's current name as the server's listing line gave it, folders and all; FindNext
    // gives only its last part.
    std::string GetFindFileListedName(int level);
    // Last-write time of the level's current name, seconds since 1970; 0 when the listing gave none.
    std::time_t GetFindFileTime(int level);
    // That time gives at least the hour and minute, not the date alone.
    bool GetFindFileTimeHasMinute(int level);

    // The last-write time of a file named by a URL, to the finest the server gives. A server whose
    // times are untrusted (FtpTimeEvidence) is not asked: NotSupported.
    FtpFileTime GetModificationTime(std::string url);
    // Runs `use` on what the session of the URL's server and account has shown of its MDTM times;
    // false when the session could not be held.
    bool WithTimeEvidence(std::string url, const std::function<void(FtpTimeEvidence&)>& use);

    // The URL operations that follow end their waits (for the session, for the server) at
    // deadlineMs, monotonic milliseconds on platform::Clock, and skip the pacing sleeps and the
    // pauses before a retry; 0 takes the deadline away. For work that must be over by a time,
    // the close's deletes among it.
    void SetDeadline(std::uint64_t deadlineMs) { m_nDeadlineMs = deadlineMs; }
    // The last URL operation failed because the deadline came before it could be done, or while
    // it ran: it may work another time. Apart from a failure of the server's or the file's.
    bool DeadlinePassed() const { return m_bDeadlinePassed; }

    // The last URL listing failed on the server's own refusal (a 4xx or 5xx reply to it) rather
    // than on the way to it. Some servers refuse to list a file that is not there.
    bool ListingRefused() const { return m_bListingRefused; }

    const std::string& LastError() const { return m_strLastError; }
    bool IsUrl() const { return m_bIsUrl; }
    const std::string& TempName() const { return m_strTempName; }

    std::string m_strUser;
    std::string m_strPassword;
    std::string m_strOpenPath;
    std::string m_strLastError;
    std::string m_strServer;
    std::int64_t m_nDownloadLimit = -1;
    bool m_bDownloadCut = false;
    std::string m_strObject;
    std::uint16_t m_nPort = 0;

private:
    // Where a download or upload goes: the URL's parts and the account for its server.
    struct Target {
        std::string server;
        std::uint16_t port = 0;
        std::string object;
        std::string user;
        std::string password;
    };
    // A URL that may carry credentials, split into the object's parts.
    bool ParseUrlWithCredentials(std::string& url);
    bool TransferTarget(std::string& url, Target& target);
    // An attempt's first steps: a source to send and a logged-on client, else the failure's
    // text ("get" or "Put") and the pause before the next attempt.
    CFtpClient* StartAttempt(const FtpSessionHold& hold, bool haveSource, const std::string& url, const char* verb);
    // GetFileSize, and whether a listing named the file at all (an empty file is 0 bytes too).
    // `known`: the listing gave a byte count.
    // `whole`: FindFirst's found.
    bool ListedFileSize(const std::string& path, std::int64_t& size, bool* known = nullptr, int* whole = nullptr);
    // The credentials to log on to server with: the stored ones only where they came from.
    void CredentialsFor(const std::string& server, std::uint16_t port, std::string& user, std::string& password) const;
    // The session of m_strServer and m_nPort for this object's credentials, held for one
    // operation under the object's deadline.
    FtpSessionHold HoldSession();
    // The held session's client, or null with " Why." appended to m_strLastError.
    CFtpClient* LogOn(const FtpSessionHold& hold);
    // After a URL operation: a failure the deadline brought is told apart.
    bool Finished(bool succeeded);
    // Why hold brought no session or no client: the stop or the deadline, with a blank before it.
    static std::string NoSessionText(const FtpSessionHold& hold);
    std::string MakeTempName();
    void EmptyLookAhead();
    void Refill(std::uint32_t wanted);
    bool DownloadForOpen(unsigned flags);
    bool ConfirmMissingOnServer(const std::string& url);

    std::string m_strCredentialServer;  // "server:port" of the path the credentials came with
    std::optional<std::int64_t> m_ListedSize;
    std::uint64_t m_nDownloadAskedMs = 0;
    std::uint64_t m_nDeadlineMs = 0;
    bool m_bDeadlinePassed = false;
    bool m_bListingRefused = false;  // the last URL listing failed on the server's refusal
    bool m_bIsUrl = false;
    std::string m_strTempName;
    unsigned m_nOpenFlags = 0;
    bool m_bLastOpRead = false;
    std::unique_ptr<char[]> m_LookAhead;  // kLookAheadSize bytes, made at the first read
    std::uint32_t m_nAheadCount = 0;
    std::uint32_t m_nAheadIndex = 0;
    std::int64_t m_nLogicalPos = 0;
    bool m_bEndOfFile = false;
};

// Numbers the temporary copies, 0 to 9999 and round again; taken under a lock of its own.
extern int g_nTempFileCounter;
