#pragma once
#include <cstdint>
#include <memory>
#include <ctime>
#include <string>
#include <string_view>

#include "access/FtpPath.h"
#include "foundation/FileString.h"

class CFtpClient;

// The station's one file interface for local paths and ftp URLs. A file named by a URL is worked
// on as a temporary copy in the station's temporary folder: Open downloads it, Close uploads it
// again when it was opened for writing. Reading goes through a 65536-byte look-ahead that takes
// LF, CR LF, CR and LF CR as line ends. The whole-file operations (copy, exist, size, remove,
// rename, make folder, folder listing) work on both kinds of names. Credentials may ride in a path
// between bars (FtpPath.h); an object keeps the last ones it read for later paths to the same
// server. URL work draws on the FTP client pool (FtpClientPool.h). Dialog thread only.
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
    bool PutFTPFile(std::string local, std::string url);
    bool Exist(std::string path, std::int64_t minSize = 0);
    std::int64_t GetFileSize(const std::string& path);
    int Remove(std::string path);
    int RemoveFile(std::string path) { return Remove(std::move(path)); }
    int Rename(std::string oldPath, std::string newPath);
    // Every missing level, parents first; 0 when the folder is there at the end, else -1.
    int mkdir(std::string path);
    int mkdirInternal(std::string path);

    // A folder listing of plain files, nestable up to kMaxFindLevels: the level (or -1) and its
    // first name. A local path may end in a wildcard pattern ("*.*"); a URL lists its object path.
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
    bool TransferTarget(std::string& url, Target& target);
    // An attempt's first steps: a source to send and a logged-on client, else the failure's
    // text ("get" or "Put") and the pause before the next attempt.
    CFtpClient* StartAttempt(bool haveSource, const Target& target, const std::string& url, const char* verb);
    // GetFileSize, and whether a listing named the file at all (an empty file is 0 bytes too).
    // `known`: the listing gave a byte count.
    bool ListedFileSize(const std::string& path, std::int64_t& size, bool* known = nullptr);
    // The credentials to log on to server with: the stored ones only where they came from.
    void CredentialsFor(const std::string& server, std::uint16_t port, std::string& user, std::string& password) const;
    CFtpClient* LogOn();
    std::string MakeTempName();
    void EmptyLookAhead();
    void Refill(std::uint32_t wanted);
    bool DownloadForOpen(unsigned flags);
    bool ConfirmMissingOnServer(const std::string& url);

    std::string m_strCredentialServer;  // "server:port" of the path the credentials came with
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

// Numbers the temporary copies, 0 to 9999 and round again.
extern int g_nTempFileCounter;
