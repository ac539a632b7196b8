// CFTPFile's whole-file operations over local paths and ftp URLs: copy, download and upload,
// exist and size, remove, rename, make folder, and the nestable folder listing.
#include "access/FTPFile.h"

#include "access/FtpClient.h"
#include "access/FtpClientPool.h"
#include "access/FtpReply.h"
#include "foundation/FormatText.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/StationTemp.h"
#include "platform/Wildcard.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace {

// The pause, in milliseconds, that StartAttempt puts on a held session when an attempt cannot get
// a client, so the second attempt of a transfer does not follow the first at once.
constexpr std::uint32_t kRetryPauseMs = static_cast<std::uint32_t>(g_nFtpDelaySeconds) * 1000;

// A missing path and a folder both give 0, the same as an empty file. GetFTPFile only calls this
// on a temporary file it has just made, where that is enough.
std::int64_t LocalFileSize(const std::string& nativePath) {
    const std::optional<platform::FileInfo> info = platform::StatPath(nativePath);
    return info && !info->isDirectory ? info->size : 0;
}

// The size of a plain file that is there, empty ones too.
std::optional<std::int64_t> LocalPlainFileSize(const std::string& nativePath) {
    const std::optional<platform::FileInfo> info = platform::StatPath(nativePath);
    if (!info || info->isDirectory)
        return std::nullopt;
    return info->size;
}

// One name a local listing found.
struct LocalEntry {
    std::string name;
    std::int64_t size = 0;
    std::time_t modified = 0;
    bool isDirectory = false;
};

// One level of the listing table.
struct FindLevel {
    bool inUse = false;
    // For a URL level, false stops FindNext from asking the client for more lines. For a local
    // level, it goes false once the last entry has been handed out.
    bool found = false;  // more names may follow
    bool isUrl = false;
    std::vector<LocalEntry> local;  // a local listing
    std::size_t localNext = 0;
    // The entry FindNext last stepped onto. The GetFindFile* functions read the current name's
    // size and time from it.
    std::optional<std::size_t> localCurrent;
    // The value -1 means no listing is open. FindClose only releases the client's listing when
    // this is 0 or above.
    int listing = -1;  // an FTP listing's handle in this thread's client table
    CFtpParse parse;   // and what reads its lines, needing no client
};

// A level is walked by the thread that took it: each thread has its own table, so threads
// listing at once never wait for each other or take each other's levels.
constexpr int kFindLevels = 10;
// FindFirst hands out index g_nFtpFileFindLevels and raises it. FindClose lowers it only past
// trailing free levels, so nested levels behave like a stack on each thread.
thread_local std::array<FindLevel, kFindLevels> g_FtpFileFindLevels;
thread_local int g_nFtpFileFindLevels = 0;

// The names in the folder part of `pathText` that its last component matches, with "." and ".."
// as the home system lists them.
void StartLocalFind(FindLevel& level, const std::string& pathText) {
    const std::size_t separator = pathText.find_last_of("\\/");
    const std::string folderText = separator == std::string::npos ? std::string() : pathText.substr(0, separator + 1);
    const std::string pattern = separator == std::string::npos ? pathText : pathText.substr(separator + 1);
    const std::string folder = folderText.empty() ? std::string() : platform::ToNativePath(folderText);
    if (pattern.empty() || !platform::IsDirectory(folder.empty() ? std::string(".") : folder))
        return;
    // "." and ".." are added as folders only if the pattern matches them. FindNext never returns
    // folders, but they still make found true, which Exist uses to tell that a folder is there.
    for (const char* dots : {".", ".."})
        if (platform::MatchesWildcard(dots, pattern))
            level.local.push_back({dots, 0, 0, true});
    for (const std::string& name : platform::ListDirectory(folder)) {
        if (!platform::MatchesWildcard(name, pattern))
            continue;
        // A name that cannot be stat'ed between the listing and this call is left out instead of
        // being listed with no size.
        const std::optional<platform::FileInfo> info = platform::StatPath(folder + name);
        if (info)
            level.local.push_back({name, info->size, info->modified, info->isDirectory});
    }
    level.found = !level.local.empty();
}

// The object path of a URL and the folder it lies in: "/in/a.txt" gives "/in/" and "a.txt".
void SplitObject(const std::string& object, std::string& folder, std::string& name) {
    const std::size_t slash = object.rfind('/');
    folder = slash == std::string::npos ? std::string("/") : object.substr(0, slash + 1);
    name = slash == std::string::npos ? object : object.substr(slash + 1);
}

// A listed name as the table holds it: without the line's CR and a folder's closing slash.
std::string ListedName(std::string name) {
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    if (!name.empty() && (name.back() == '\\' || name.back() == '/'))
        name.pop_back();
    if (const std::size_t at = name.rfind('\\'); at != std::string::npos)
        name.erase(0, at + 1);
    if (const std::size_t at = name.rfind('/'); at != std::string::npos)
        name.erase(0, at + 1);
    return name;
}

} // namespace

// Only a path that names a user replaces the stored credentials. It also records the server:port
// they came with, which is empty for a path that is not an ftp URL, so those credentials then go
// to no server. A path without a user leaves the stored credentials as they were.
bool CFTPFile::ExtractCredentials(std::string& path, std::string* error) {
    std::string user;
    std::string password;
    if (!SplitPathIdPassword(path, user, password, error != nullptr ? error : &m_strLastError))
        return false;
    if (!user.empty()) {
        m_strUser = user;
        m_strPassword = password;
        FtpUrl parts;
        m_strCredentialServer = SplitFtpUrl(path, parts) ? parts.server + ":" + std::to_string(parts.port) : std::string();
    }
    return true;
}

// For example, credentials taken from a URL for server "a" on port 21 are given only for "a" with
// port 21. Any other server or port gets empty strings.
void CFTPFile::CredentialsFor(const std::string& server, std::uint16_t port, std::string& user,
                              std::string& password) const {
    const bool theirs = !m_strCredentialServer.empty() && m_strCredentialServer == server + ":" + std::to_string(port);
    user = theirs ? m_strUser : std::string();
    password = theirs ? m_strPassword : std::string();
}

// m_strServer and m_nPort must already be set by ParseURL. The session is keyed on them and on the
// credentials that CredentialsFor picks for that server.
FtpSessionHold CFTPFile::HoldSession() {
    std::string user;
    std::string password;
    CredentialsFor(m_strServer, m_nPort, user, password);
    return FtpSessionHold(m_strServer, m_nPort, user, password, m_nDeadlineMs);
}

// The reason is appended, not assigned. Callers therefore set the head of the failure text (for
// example, "Cannot delete …") before calling this.
CFtpClient* CFTPFile::LogOn(const FtpSessionHold& hold) {
    CFtpClient* client = hold ? hold->LogOn() : nullptr;
    if (client != nullptr)
        return client;
    if (!hold || hold->StopRequested())
        m_strLastError += NoSessionText(hold);
    else if (!hold->LogonFailure().empty())
        m_strLastError += " " + hold->LogonFailure();
    else
        m_strLastError += " The last logon failed a moment ago: it waits before it is tried again.";
    return nullptr;
}

std::string CFTPFile::NoSessionText(const FtpSessionHold& hold) {
    return hold->StopRequested() ? " The station stopped waiting." : " The deadline passed.";
}

// The result passes through unchanged so callers can return Finished(x). The deadline flag is set
// only for a failure, with a deadline set, once the clock has reached it.
bool CFTPFile::Finished(bool succeeded) {
    m_bDeadlinePassed = !succeeded && m_nDeadlineMs != 0 && platform::Clock().MonotonicMs() >= m_nDeadlineMs;
    return succeeded;
}

// With sameServer, a different server or port returns false without touching m_strObject or the
// error text. Otherwise the server, port and object are all replaced.
bool CFTPFile::ParseURL(std::string& path, bool sameServer) {
    if (!ExtractCredentials(path, &m_strLastError))
        return false;
    FtpUrl parts;
    if (!SplitFtpUrl(path, parts)) {
        m_strLastError = "Invalid URL " + MaskPathPassword(path) + ".";
        return false;
    }
    if (sameServer) {
        if (parts.server != m_strServer || parts.port != m_nPort)
            return false;
        m_strObject = parts.object;
        return true;
    }
    m_strServer = parts.server;
    m_nPort = parts.port;
    m_strObject = parts.object;
    return true;
}

// The four cases are: local to local uses the system's copy; URL to local is a download; local to
// URL is an upload; URL to URL downloads into a temporary file and then uploads that. The URL side
// is always passed as given, so its credentials survive the slash rules.
bool CFTPFile::CopyFile(std::string source, std::string destination, bool failIfExists) {
    m_strLastError.clear();
    // Only to tell the kinds apart: a URL keeps its credentials as given until they are split off.
    std::string sourceText = source;
    std::string destinationText = destination;
    NormalizePathSlashes(sourceText);
    NormalizePathSlashes(destinationText);
    const bool fromUrl = IsUrlPath(sourceText);
    const bool toUrl = IsUrlPath(destinationText);
    if (!fromUrl && !toUrl)
        return platform::CopyFile(platform::ToNativePath(sourceText), platform::ToNativePath(destinationText),
                                       failIfExists);
    if (fromUrl && !toUrl)
        return GetFTPFile(source, destinationText, failIfExists);
    if (!fromUrl)
        return PutFTPFile(sourceText, destination);

    // Each server's session is held by its own step: the two are never held at once.
    const std::string temp = MakeTempName();
    if (temp.empty()) {
        m_strLastError = "Cannot make a temporary file for " + MaskPathPassword(source) + ".";
        return false;
    }
    if (!GetFTPFile(source, temp)) {
        platform::RemoveStationTempFile(temp);
        return false;
    }
    // If the upload fails, the downloaded temporary copy is kept and named in the error, so what
    // was fetched is not lost.
    if (!PutFTPFile(temp, destination)) {
        platform::KeepStationTempFile(temp);
        m_strLastError += " The copy is kept in " + temp + ".";
        return false;
    }
    platform::RemoveStationTempFile(temp);
    return true;
}

// Credentials are split off before the slashes are normalised, so a password is never rewritten.
// ParseURL's own extraction then finds no user and keeps the stored credentials.
bool CFTPFile::ParseUrlWithCredentials(std::string& url) {
    if (!ExtractCredentials(url))
        return false;
    NormalizePathSlashes(url);
    return ParseURL(url);
}

// The parsed parts are copied out here. Later listings of the same URL go through FindFirst and
// ParseURL, which rewrite m_strServer, m_nPort and m_strObject.
bool CFTPFile::TransferTarget(std::string& url, Target& target) {
    m_strLastError.clear();
    if (!ParseUrlWithCredentials(url))
        return false;
    target.server = m_strServer;
    target.port = m_nPort;
    target.object = m_strObject;
    CredentialsFor(target.server, target.port, target.user, target.password);
    return true;
}

// With no source (a download whose file is not listed, or an upload whose local file is missing),
// no logon is tried. Both that case and a failed logon leave the error text set and pause the
// session before the next attempt.
CFtpClient* CFTPFile::StartAttempt(const FtpSessionHold& hold, bool haveSource, const std::string& url,
                                   const char* verb) {
    CFtpClient* client = nullptr;
    if (!haveSource) {
        m_strLastError = FormatText("Failed to get file %s. Failed to get srce size.", url.c_str());
    } else {
        m_strLastError = FormatText("Failed to %s file %s. Failed to logon to server.", verb, url.c_str());
        client = LogOn(hold);
    }
    if (client == nullptr && hold)
        hold->Pause(kRetryPauseMs);
    return client;
}

// Up to two attempts while the session is held. Each attempt gets the source size (from
// TakeListedSize or from a listing), downloads into a file beside the destination, checks the
// size, and only then puts the file in place. A passed download limit ends the loop at once.
bool CFTPFile::GetFTPFile(std::string url, std::string local, bool failIfExists) {
    Target target;
    if (!TransferTarget(url, target))
        return false;
    const std::string nativeLocal = platform::ToNativePath(local);
    // With failIfExists, an existing local name fails before any server work.
    if (failIfExists && platform::StatName(nativeLocal)) {
        m_strLastError = FormatText("Failed to get file %s. %s exists.", url.c_str(), local.c_str());
        return false;
    }

    const FtpSessionHold hold = HoldSession();
    bool got = false;
    m_bDownloadCut = false;
    for (int attempt = 0; attempt < 2 && !got && hold; ++attempt) {
        m_strLastError.clear();
        hold->Throttle();
        // A file the listing names without a byte count is taken as the download brings it; one it
        // does not name at all is not there.
        std::int64_t sourceSize = 0;
        bool sizeKnown = false;
        bool listed = true;
        std::string listingFailure;
        // m_ListedSize is not cleared here, so the size taken from the caller's listing serves
        // every download that follows.
        if (m_ListedSize) {
            // The caller listed the folder just now: another listing would tell nothing new.
            sizeKnown = *m_ListedSize >= 0;
            sourceSize = sizeKnown ? *m_ListedSize : 0;
        } else {
            int whole = 0;
            // A listing that names the file only by a sole entry, or without a byte count, leaves
            // sizeKnown false. Any length the download brings is then accepted.
            listed = ListedFileSize(url, sourceSize, &sizeKnown, &whole);
            // The server refusing to list the file says it is not there; a listing that got no
            // answer says why.
            if (!listed && whole == 0 && !m_bListingRefused)
                listingFailure = m_strLastError;
        }
        CFtpClient* client = StartAttempt(hold, listed, url, "get");
        // StartAttempt replaces the error text, so the reason the listing could not be had is
        // appended after it.
        if (!listingFailure.empty())
            m_strLastError += " " + listingFailure;
        if (client == nullptr)
            continue;
        hold->Throttle();
        // The destination is replaced only by a whole download. A new file gets the bits a new
        // file gets by the umask, one that is replaced keeps its own.
        platform::File temp;
        const std::string tempPath = platform::OpenTempBeside(nativeLocal, temp, 0666);
        temp.Close();
        if (tempPath.empty()) {
            m_strLastError = FormatText("Failed to get file %s. Cannot write beside %s.", url.c_str(), local.c_str());
            continue;
        }
        // The limit applies to this transfer only. It is set back to -1 afterwards so later work
        // on the same client is not cut.
        client->m_nReceiveLimit = m_nDownloadLimit;
        // This is taken after the Throttle above, so the recorded time is when the server was
        // actually asked, after pacing.
        m_nDownloadAskedMs = platform::Clock().MonotonicMs();
        client->MoveFile(target.object, tempPath, true);
        client->m_nReceiveLimit = -1;
        if (client->m_nDataError == CFtpClient::kReceiveLimitPassed) {
            // More is not going to fit a second time.
            m_bDownloadCut = true;
            m_strLastError = FormatText("Failed to get file %s. More than %lld bytes came.", url.c_str(),
                                    static_cast<long long>(m_nDownloadLimit));
            platform::RemoveFile(tempPath);
            break;
        }
        if (!client->m_strErrorMsg.empty()) {
            m_strLastError = FormatText("Failed to get file %s. Failed to move file.\nError:%s RetMsg:%s", url.c_str(),
                                    client->m_strErrorMsg.c_str(), client->m_strRetMsg.c_str());
            platform::RemoveFile(tempPath);
            continue;
        }
        const std::int64_t localSize = LocalFileSize(tempPath);
        // For example, a listing of 1200 bytes and a download of 1100 fail with "sizes don't
        // match". The temporary file is removed and the second attempt starts. An unknown size
        // skips both checks.
        if (sizeKnown && sourceSize != 0 && localSize == 0)
            m_strLastError = FormatText("Failed to get file %s. Failed to get dest size.\nTemp filename %s", url.c_str(),
                                    local.c_str());
        else if (sizeKnown && localSize != sourceSize)
            m_strLastError = FormatText("Failed to get file %s. File sizes don't match.", url.c_str());
        else if (!platform::PutInPlace(tempPath, nativeLocal, !failIfExists))
            m_strLastError = FormatText("Failed to get file %s. Cannot replace %s.", url.c_str(), local.c_str());
        else
            got = true;
        if (!got)
            platform::RemoveFile(tempPath);
    }
    if (!got && m_strLastError.empty())
        m_strLastError = FormatText("Failed to get file %s.", url.c_str());
    // When no session could be held, the loop never ran. The error then gives the session's reason
    // in place of any other text.
    if (!hold)
        m_strLastError = FormatText("Failed to get file %s.", url.c_str()) + NoSessionText(hold);
    else
        hold->NoteActivity();
    return Finished(got);
}

// Up to two attempts. Each uploads the local file and then lists the destination. Success needs
// the listed size to equal the local size; an empty file needs a listing that names it at 0.
bool CFTPFile::PutFTPFile(std::string local, std::string url) {
    Target target;
    if (!TransferTarget(url, target))
        return false;
    const std::string nativeLocal = platform::ToNativePath(local);

    const FtpSessionHold hold = HoldSession();
    bool put = false;
    for (int attempt = 0; attempt < 2 && !put && hold; ++attempt) {
        m_strLastError.clear();
        // An empty file goes up too: the listing afterwards tells an empty file from none.
        const std::optional<std::int64_t> sourceSize = LocalPlainFileSize(nativeLocal);
        CFtpClient* client = StartAttempt(hold, sourceSize.has_value(), url, "Put");
        if (client == nullptr)
            continue;
        hold->Throttle();
        client->MoveFile(target.object, nativeLocal, false);
        if (!client->m_strErrorMsg.empty()) {
            m_strLastError = FormatText("Failed to Put file %s. Failed to Put the file.", url.c_str());
            continue;
        }
        hold->Throttle();
        std::int64_t destinationSize = 0;
        const bool listed = ListedFileSize(url, destinationSize);
        // A destination that is not listed, or that lists 0 bytes for a non-empty source, fails
        // with the size message. Any other difference fails as a mismatch and is retried.
        if (!listed || (destinationSize == 0 && *sourceSize != 0))
            m_strLastError = FormatText("Failed to Put file %s. Failed to get dest size. The returned size is: %lld",
                                    url.c_str(), static_cast<long long>(destinationSize));
        else if (destinationSize != *sourceSize)
            m_strLastError = FormatText("Failed to Put file %s. File sizes don't match.", url.c_str());
        else
            put = true;
    }
    if (!hold)
        m_strLastError = FormatText("Failed to Put file %s.", url.c_str()) + NoSessionText(hold);
    else
        hold->NoteActivity();
    return Finished(put);
}

// True only when the file's folder was listed whole and no entry's name equals the file's name
// exactly. Failure to parse, an object ending in a slash, no logon, or no listing all give false,
// so a doubt never counts as missing.
bool CFTPFile::ConfirmMissingOnServer(const std::string& pathWithCredentials) {
    std::string url = pathWithCredentials;
    // This rewrites m_strServer, m_nPort and m_strObject for the path it checks.
    if (!ParseUrlWithCredentials(url))
        return false;
    std::string folder;
    std::string name;
    SplitObject(m_strObject, folder, name);
    if (name.empty())
        return false;
    const FtpSessionHold hold = HoldSession();
    CFtpClient* client = LogOn(hold);
    if (client == nullptr)
        return false;
    hold->Throttle();
    int whole = 0;
    const int listing = client->FindFirst(folder, &whole);
    if (listing < 0)
        return false;
    bool listed = false;
    // The comparison reads the client's own entry table directly, by the handle that FindFirst
    // returned.
    while (client->FindNext(listing) != 0)
        listed = listed || ListedName(g_FtpClientFileFindStruct[static_cast<std::size_t>(listing)].m_strName) == name;
    client->FindClose(listing);
    hold->NoteActivity();
    // The folder's listing must have come through whole.
    return !listed && whole != 0;
}

// A missing file and an empty one both give 0. ListedFileSize tells them apart.
std::int64_t CFTPFile::GetFileSize(const std::string& path) {
    std::int64_t size = 0;
    ListedFileSize(path, size);
    return size;
}

// The entry is chosen in this order: the exact name, then the name ignoring case, then a sole
// entry. For example, a path ending "a.txt" picks a listed "A.TXT". Two entries that match neither
// way count as not found, with size 0.
bool CFTPFile::ListedFileSize(const std::string& path, std::int64_t& size, bool* known, int* whole) {
    std::string name;
    int found = 0;
    const int level = FindFirst(path, name, &found);
    if (whole != nullptr)
        *whole = found;
    // A listing of one file may name others too: the file is the entry of its own name (in any
    // case, as some servers list names), else the only entry.
    std::string wanted = path;
    NormalizePathSlashes(wanted);
    wanted = ListedName(wanted);
    struct Entry {
        std::string name;
        std::int64_t size = 0;
        bool known = false;
    };
    std::vector<Entry> entries;
    // For a URL, FindFirst returns its level even when no name came. The loop then does not run,
    // but FindClose still releases the listing.
    for (; !name.empty(); name = FindNext(level))
        entries.push_back({name, GetFindFileSize(level), GetFindFileSizeKnown(level)});
    FindClose(level);
    auto pick = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == wanted; });
    if (pick == entries.end())
        pick = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return platform::EqualsNoCase(e.name, wanted); });
    if (pick == entries.end() && entries.size() == 1)
        pick = entries.begin();
    size = pick == entries.end() ? 0 : pick->size;
    if (known != nullptr)
        *known = pick != entries.end() && pick->known;
    return pick != entries.end();
}

// A path ending in a slash is a folder test. A local folder gets "*.*" appended; a URL lists the
// folder itself. The folder exists when found is set, even if it holds no plain files. Otherwise
// only the first name's size is compared with minSize.
bool CFTPFile::Exist(std::string path, std::int64_t minSize) {
    bool folderTest = false;
    if (!path.empty() && (path.back() == '\\' || path.back() == '/')) {
        folderTest = true;
        // FTP servers list a folder by its name; wildcards are ours.
        std::string kind = path;
        NormalizePathSlashes(kind);
        if (!IsUrlPath(kind))
            path += "*.*";
    }
    std::string name;
    int found = 0;
    const int level = FindFirst(path, name, &found);
    bool exists = !name.empty() && GetFindFileSize(level) >= minSize;
    if (folderTest && found != 0)
        exists = true;
    FindClose(level);
    return exists;
}

// Returns 0 when the file is gone afterwards. For a URL, a failed DELE still counts if the folder,
// listed whole, no longer names the file.
int CFTPFile::Remove(std::string path) {
    m_strLastError.clear();
    m_bDeadlinePassed = false;
    const std::string given = path;
    if (!ExtractCredentials(path))
        return -1;
    NormalizePathSlashes(path);
    if (!IsUrlPath(path)) {
        // Gone is gone, whoever removed it.
        if (platform::RemoveFile(platform::ToNativePath(path)) || !Exist(path, 0))
            return 0;
        m_strLastError = "Cannot delete " + path + ".";
        return -1;
    }
    if (!ParseURL(path))
        return -1;
    const FtpSessionHold hold = HoldSession();
    // This head is set before LogOn, which appends its reason to it.
    m_strLastError = "Cannot delete " + MaskPathPassword(path) + ".";
    CFtpClient* client = LogOn(hold);
    if (client == nullptr) {
        Finished(false);
        return -1;
    }
    hold->Throttle();
    const bool deleted = client->FtpCommand("DELE " + m_strObject, 2);
    hold->NoteActivity();
    if (!deleted) {
        m_strLastError += " " + client->ReplyText();
        // Gone is gone, whoever removed it; but only a folder listed whole can say so.
        const std::string failure = m_strLastError;
        // The original path is passed so the check uses the same credentials. Its own failure text
        // is thrown away in favour of the DELE reply.
        if (!ConfirmMissingOnServer(given)) {
            m_strLastError = failure;
            Finished(false);
            return -1;
        }
    }
    m_strLastError.clear();
    Finished(true);
    return 0;
}

// A local rename never replaces an existing new name. For URLs, both names must be on one server
// and port. If not, this returns -1 before logon, with the error text left empty.
int CFTPFile::Rename(std::string oldPath, std::string newPath) {
    m_strLastError.clear();
    if (!ExtractCredentials(oldPath) || !ExtractCredentials(newPath))
        return -1;
    NormalizePathSlashes(oldPath);
    NormalizePathSlashes(newPath);
    if (!IsUrlPath(oldPath))
        return platform::RenameNoReplace(platform::ToNativePath(oldPath), platform::ToNativePath(newPath)) ? 0 : -1;
    if (!ParseURL(oldPath))
        return -1;
    const std::string oldObject = m_strObject;
    // Both names on one server and port, or nothing is sent at all.
    if (!ParseURL(newPath, true))
        return -1;
    const std::string newObject = m_strObject;
    const FtpSessionHold hold = HoldSession();
    CFtpClient* client = LogOn(hold);
    if (client == nullptr) {
        Finished(false);
        return -1;
    }
    hold->Throttle();
    // RNFR must get a 3xx reply (350) before RNTO is sent, and RNTO must get a 2xx reply.
    const bool renamed = client->FtpCommand("RNFR " + oldObject, 3) && client->FtpCommand("RNTO " + newObject, 2);
    hold->NoteActivity();
    return Finished(renamed) ? 0 : -1;
}

// Each level is made in turn, and only the last result decides. If that fails, the folder still
// counts as made when it is found there afterwards: by CWD for a URL, or by a folder test for a
// local path.
int CFTPFile::mkdir(std::string path) {
    m_strLastError.clear();
    if (path.find('|') != std::string::npos && !ExtractCredentials(path))
        return -1;
    NormalizePathSlashes(path);
    const bool url = IsUrlPath(path);
    // A path with any forward slash is split on '/', otherwise on '\'. A trailing separator is
    // added so that the loop's last stop is the full path.
    const char separator = path.find('/') != std::string::npos ? '/' : '\\';
    if (path.empty() || path.back() != separator)
        path += separator;
    std::size_t from = 0;
    if (const std::size_t colon = path.find(':'); !url && colon != std::string::npos && colon < 3)
        from = colon + 1;
    else if (url)
        from = path.find(separator, 7);  // after "ftp://host"
    // Every level, parents first; one that is there already fails harmlessly.
    int last = -1;
    for (std::size_t at = path.find(separator, from + 1); at != std::string::npos && from != std::string::npos;
         at = path.find(separator, at + 1))
        last = mkdirInternal(path.substr(0, at));
    const std::string folder = path.substr(0, path.size() - 1);
    if (last == 0)
        return 0;
    // The last level may have been there before: only a folder that is still missing is a failure.
    bool there = false;
    if (url) {
        std::string target = folder;
        if (ParseURL(target)) {
            const FtpSessionHold hold = HoldSession();
            if (CFtpClient* client = LogOn(hold)) {
                hold->Throttle();
                // A CWD that is accepted shows that the folder is there.
                there = client->FtpCommand("CWD " + m_strObject, 2);
                hold->NoteActivity();
            }
        }
    } else {
        there = platform::IsDirectory(platform::ToNativePath(folder));
    }
    if (there)
        return 0;
    m_strLastError = "Failed to make folder " + folder + ".";
    return -1;
}

// One level only, with no parents made. A MKD that fails also fails when the folder already
// exists, which mkdir allows for.
int CFTPFile::mkdirInternal(std::string path) {
    if (path.find('|') != std::string::npos && !ExtractCredentials(path))
        return -1;
    NormalizePathSlashes(path);
    if (!IsUrlPath(path))
        return platform::MakeDirectory(platform::ToNativePath(path)) ? 0 : -1;
    if (!ParseURL(path))
        return -1;
    const FtpSessionHold hold = HoldSession();
    CFtpClient* client = LogOn(hold);
    if (client == nullptr)
        return -1;
    hold->Throttle();
    const bool made = client->FtpCommand("MKD " + m_strObject, 2);
    hold->NoteActivity();
    return made ? 0 : -1;
}

FtpFileTime CFTPFile::GetModificationTime(std::string url) {
    m_strLastError.clear();
    m_bDeadlinePassed = false;
    FtpFileTime time;
    if (!ParseUrlWithCredentials(url))
        return time;
    const FtpSessionHold hold = HoldSession();
    // Once a session's times are marked untrusted, MDTM is not sent again for as long as that
    // session lasts.
    if (hold && hold->m_TimeEvidence.trust == FtpTimeEvidence::Trust::Untrusted) {
        time.result = FtpFileTime::Result::NotSupported;
        return time;
    }
    m_strLastError = "No time for " + MaskPathPassword(url) + ".";
    CFtpClient* client = LogOn(hold);
    if (client == nullptr) {
        Finished(false);
        return time;
    }
    hold->Throttle();
    const bool answered = client->FtpCommand("MDTM " + m_strObject, 2);
    hold->NoteActivity();
    // A code is read only when a reply came at all. No reply leaves it at 0, which falls to Failed
    // below.
    const int code = client->m_nReplyClass == 0 ? 0 : FtpReplyCode(client->m_strRetMsg);
    time.reply = code;
    if (answered && code == 213 && ReadMdtmTime(client->m_strRetMsg, time.seconds, time.nanoseconds)) {
        time.result = FtpFileTime::Result::Known;
        m_strLastError.clear();
    } else if ((answered && code == 213) || code == 202 || code == 500 || code == 502 || code == 504) {
        hold->m_TimeEvidence.trust = FtpTimeEvidence::Trust::Untrusted;
        time.result = FtpFileTime::Result::NotSupported;
        m_strLastError += " " + client->ReplyText();
    } else {
        m_strLastError += " " + client->ReplyText();
        Finished(false);
    }
    return time;
}

bool CFTPFile::WithTimeEvidence(std::string url, const std::function<void(FtpTimeEvidence&)>& use) {
    m_strLastError.clear();
    if (!ParseUrlWithCredentials(url))
        return false;
    const FtpSessionHold hold = HoldSession();
    if (!hold)
        return false;
    // The hold lives until return, so `use` runs while the session is held.
    use(hold->m_TimeEvidence);
    return true;
}

// The level taken is always the current count on this thread, and it is claimed before anything
// can fail; fail() hands it back. A local level with no plain file is closed and gives -1. A URL
// level that logged on is returned even without names and must be closed by the caller.
int CFTPFile::FindFirst(std::string path, std::string& name, int* found, int, bool* busy) {
    name.clear();
    if (busy != nullptr)
        *busy = true;
    m_strLastError.clear();
    m_bDeadlinePassed = false;
    m_bListingRefused = false;
    if (found != nullptr)
        *found = 0;
    if (g_nFtpFileFindLevels >= kMaxFindLevels) {
        m_strLastError = "Too many levels of FindFirst.";
        if (busy != nullptr)
            *busy = false;
        return -1;
    }
    const int index = g_nFtpFileFindLevels++;
    FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    level = FindLevel{};
    level.inUse = true;
    auto fail = [&] {
        FindClose(index);
        if (busy != nullptr)
            *busy = false;
        return -1;
    };

    if (path.find('|') != std::string::npos && !ExtractCredentials(path))
        return fail();
    NormalizePathSlashes(path);
    level.isUrl = IsUrlPath(path);
    // Only callers that ask for found get "*.*" appended to a local folder path. Otherwise the
    // empty pattern lists nothing.
    if (found != nullptr && !level.isUrl && !path.empty() && (path.back() == '/' || path.back() == '\\'))
        path += "*.*";
    if (!level.isUrl) {
        StartLocalFind(level, path);
        if (found != nullptr)
            *found = level.found ? 1 : 0;
    } else {
        if (!ParseURL(path))
            return fail();
        const FtpSessionHold hold = HoldSession();
        m_strLastError = "Can't logon to FTP server " + m_strServer + ".";
        CFtpClient* client = LogOn(hold);
        if (client == nullptr) {
            Finished(false);
            return fail();
        }
        m_strLastError.clear();
        hold->Throttle();
        int whole = 0;
        level.listing = client->FindFirst(m_strObject, &whole);
        level.found = level.listing >= 0;
        hold->NoteActivity();
        // A refusal is a 4xx or 5xx reply to a listing that did not come whole. A listing that
        // failed on the way there leaves this false.
        m_bListingRefused = whole == 0 && client->m_nReplyClass >= 4;
        if (whole == 0)
            m_strLastError = level.listing < 0 ? std::string("Too many levels of FindFirst.")
                                               : "Cannot list " + MaskPathPassword(path) + ". " + client->m_strFailure;
        if (found != nullptr)
            *found = whole;
        Finished(whole != 0);
    }
    name = FindNext(index);
    if (busy != nullptr)
        *busy = false;
    if (name.empty() && !level.isUrl) {
        FindClose(index);
        return -1;
    }
    return index;
}

std::string CFTPFile::FindNext(int index, int) {
    if (index < 0 || index >= kFindLevels)
        return {};
    FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    // URL lines marked m_bTryCwd are skipped, as are "." and ".." and empty names. Local entries
    // that are folders are skipped, so "." and ".." are never returned either way.
    while (level.found) {
        if (level.isUrl) {
            tagFTP_CLIENT_FILE_FIND& entry = g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)];
            level.found = FtpFindNextEntry(entry, level.parse) != 0;
            if (!level.found)
                break;
            if (entry.m_bTryCwd)
                continue;
            // Whatever a line says of them, "." and ".." are the folder and its parent, never a
            // file of it; an empty name would end the caller's walk.
            std::string name = ListedName(entry.m_strName);
            if (name.empty() || name == "." || name == "..")
                continue;
            return name;
        }
        if (level.localNext >= level.local.size()) {
            level.found = false;
            break;
        }
        level.localCurrent = level.localNext++;
        // found turns false as the last entry is handed out, so the next call returns an empty
        // name without stepping.
        level.found = level.localNext < level.local.size();
        const LocalEntry& entry = level.local[*level.localCurrent];
        if (!entry.isDirectory)
            return entry.name;
    }
    return {};
}

// Closing a lower level keeps the count until every level above it is closed too. For example,
// with 0, 1 and 2 open, closing 1 keeps the count at 3, and then closing 2 drops it to 1.
int CFTPFile::FindClose(int index, int) {
    if (index < 0 || index >= kFindLevels)
        return 0;
    if (g_nFtpFileFindLevels == 0) {
        m_strLastError = "Too many levels of FindFirst.";
        return 0;
    }
    FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    if (!level.inUse)
        return 0;
    if (level.listing >= 0)
        CFtpClient::FindClose(level.listing);
    level = FindLevel{};
    while (g_nFtpFileFindLevels > 0 && !g_FtpFileFindLevels[static_cast<std::size_t>(g_nFtpFileFindLevels - 1)].inUse)
        --g_nFtpFileFindLevels;
    return 0;
}

// The listing entry a level's name came from; none for a local level or one without a listing.
namespace {
// This is the client entry that FindNext last filled. The GetFindFile* functions read the URL
// level's current name from it.
const tagFTP_CLIENT_FILE_FIND* ListedEntry(int index) {
    if (index < 0 || index >= kFindLevels)
        return nullptr;
    const FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    if (!level.isUrl || level.listing < 0)
        return nullptr;
    return &g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)];
}

// It stays null until FindNext has stepped onto an entry of a local level.
const LocalEntry* LocalCurrent(int index) {
    if (index < 0 || index >= kFindLevels)
        return nullptr;
    const FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    return !level.isUrl && level.localCurrent ? &level.local[*level.localCurrent] : nullptr;
}
} // namespace

// Unlike FindNext, this keeps the folders in the listed name and only drops a trailing CR.
std::string CFTPFile::GetFindFileListedName(int index) {
    if (const LocalEntry* local = LocalCurrent(index))
        return local->name;
    const tagFTP_CLIENT_FILE_FIND* entry = ListedEntry(index);
    if (entry == nullptr)
        return {};
    std::string name = entry->m_strName;
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return name;
}

// A local size always comes from stat. For a URL, only size type 1 counts as a byte count.
bool CFTPFile::GetFindFileSizeKnown(int index) {
    if (LocalCurrent(index) != nullptr)
        return true;
    const tagFTP_CLIENT_FILE_FIND* entry = ListedEntry(index);
    return entry != nullptr && entry->m_nSizeType == 1;
}

std::int64_t CFTPFile::GetFindFileSize(int index) {
    if (const LocalEntry* local = LocalCurrent(index))
        return local->size;
    const tagFTP_CLIENT_FILE_FIND* entry = ListedEntry(index);
    return entry != nullptr ? entry->m_nSize : 0;
}

// A time type of 0 means the line gave no time, and 0 is returned for it.
std::time_t CFTPFile::GetFindFileTime(int index) {
    if (const LocalEntry* local = LocalCurrent(index))
        return local->modified;
    const tagFTP_CLIENT_FILE_FIND* entry = ListedEntry(index);
    return entry != nullptr && entry->m_nTimeType != 0 ? static_cast<std::time_t>(entry->m_tTime) : 0;
}

// A local time is always full. For a URL, only time types 1 and 2 count as having hours and
// minutes.
bool CFTPFile::GetFindFileTimeHasMinute(int index) {
    if (LocalCurrent(index) != nullptr)
        return true;
    const tagFTP_CLIENT_FILE_FIND* entry = ListedEntry(index);
    return entry != nullptr && (entry->m_nTimeType == 1 || entry->m_nTimeType == 2);
}
