// CFTPFile's whole-file operations over local paths and ftp URLs: copy, download and upload,
// exist and size, remove, rename, make folder, and the nestable folder listing.
#include "access/FTPFile.h"

#include "access/FtpClient.h"
#include "access/FtpClientPool.h"
#include "access/FtpLock.h"
#include "foundation/FormatText.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/StationTemp.h"
#include "platform/Wildcard.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <vector>

namespace {

void PauseBeforeRetry() { PauseFtp(static_cast<std::uint32_t>(g_nFtpDelaySeconds) * 1000); }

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

// One level of the process-wide listing table.
struct FindLevel {
    bool inUse = false;
    bool found = false;  // more names may follow
    bool isUrl = false;
    std::vector<LocalEntry> local;  // a local listing
    std::size_t localNext = 0;
    std::optional<std::size_t> localCurrent;
    CFtpClient* client = nullptr;  // an FTP listing's pooled client
    int listing = -1;              // and its handle in the client's table
};

constexpr int kFindLevels = 10;
std::array<FindLevel, kFindLevels> g_FtpFileFindLevels;
int g_nFtpFileFindLevels = 0;
// One lock for the whole process: levels are taken and given back under it.
std::mutex g_FindLevelLock;

bool IsPooled(const CFtpClient* client) {
    for (const auto& pooled : FtpClientPool())
        if (pooled.get() == client)
            return true;
    return false;
}

// The names in the folder part of `pathText` that its last component matches, with "." and ".."
// as the home system lists them.
void StartLocalFind(FindLevel& level, const std::string& pathText) {
    const std::size_t separator = pathText.find_last_of("\\/");
    const std::string folderText = separator == std::string::npos ? std::string() : pathText.substr(0, separator + 1);
    const std::string pattern = separator == std::string::npos ? pathText : pathText.substr(separator + 1);
    const std::string folder = folderText.empty() ? std::string() : platform::ToNativePath(folderText);
    if (pattern.empty() || !platform::IsDirectory(folder.empty() ? std::string(".") : folder))
        return;
    for (const char* dots : {".", ".."})
        if (platform::MatchesWildcard(dots, pattern))
            level.local.push_back({dots, 0, 0, true});
    for (const std::string& name : platform::ListDirectory(folder)) {
        if (!platform::MatchesWildcard(name, pattern))
            continue;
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

void CFTPFile::CredentialsFor(const std::string& server, std::uint16_t port, std::string& user,
                              std::string& password) const {
    const bool theirs = !m_strCredentialServer.empty() && m_strCredentialServer == server + ":" + std::to_string(port);
    user = theirs ? m_strUser : std::string();
    password = theirs ? m_strPassword : std::string();
}

CFtpClient* CFTPFile::LogOn() {
    std::string user;
    std::string password;
    CredentialsFor(m_strServer, m_nPort, user, password);
    return LogOnToFtpServer(m_strServer, m_nPort, user, password);
}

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

    const auto ftp = LockFtp();
    const std::string temp = MakeTempName();
    if (temp.empty()) {
        m_strLastError = "Cannot make a temporary file for " + MaskPathPassword(source) + ".";
        return false;
    }
    if (!GetFTPFile(source, temp)) {
        platform::RemoveStationTempFile(temp);
        return false;
    }
    if (!PutFTPFile(temp, destination)) {
        platform::KeepStationTempFile(temp);
        m_strLastError += " The copy is kept in " + temp + ".";
        return false;
    }
    platform::RemoveStationTempFile(temp);
    return true;
}

bool CFTPFile::TransferTarget(std::string& url, Target& target) {
    m_strLastError.clear();
    if (!ExtractCredentials(url))
        return false;
    NormalizePathSlashes(url);
    if (!ParseURL(url))
        return false;
    target.server = m_strServer;
    target.port = m_nPort;
    target.object = m_strObject;
    CredentialsFor(target.server, target.port, target.user, target.password);
    return true;
}

CFtpClient* CFTPFile::StartAttempt(bool haveSource, const Target& target, const std::string& url,
                                   const char* verb) {
    CFtpClient* client = nullptr;
    if (!haveSource)
        m_strLastError = FormatText("Failed to get file %s. Failed to get srce size.", url.c_str());
    else if ((client = LogOnToFtpServer(target.server, target.port, target.user, target.password)) == nullptr)
        m_strLastError = FormatText("Failed to %s file %s. Failed to logon to server.", verb, url.c_str());
    if (client == nullptr)
        PauseBeforeRetry();
    return client;
}

bool CFTPFile::GetFTPFile(std::string url, std::string local, bool failIfExists) {
    const auto ftp = LockFtp();
    Target target;
    if (!TransferTarget(url, target))
        return false;
    const std::string nativeLocal = platform::ToNativePath(local);
    if (failIfExists && platform::StatName(nativeLocal)) {
        m_strLastError = FormatText("Failed to get file %s. %s exists.", url.c_str(), local.c_str());
        return false;
    }

    bool got = false;
    m_bDownloadCut = false;
    for (int attempt = 0; attempt < 2 && !got; ++attempt) {
        m_strLastError.clear();
        Throttle();
        // A file the listing names without a byte count is taken as the download brings it; one it
        // does not name at all is not there.
        std::int64_t sourceSize = 0;
        bool sizeKnown = false;
        const bool listed = ListedFileSize(url, sourceSize, &sizeKnown);
        CFtpClient* client = StartAttempt(listed, target, url, "get");
        if (client == nullptr)
            continue;
        Throttle();
        // The destination is replaced only by a whole download.
        platform::File temp;
        const std::string tempPath = platform::OpenTempBeside(nativeLocal, temp);
        temp.Close();
        if (tempPath.empty()) {
            m_strLastError = FormatText("Failed to get file %s. Cannot write beside %s.", url.c_str(), local.c_str());
            continue;
        }
        client->m_nReceiveLimit = m_nDownloadLimit;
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
        if (sizeKnown && sourceSize != 0 && localSize == 0)
            m_strLastError = FormatText("Failed to get file %s. Failed to get dest size.\nTemp filename %s", url.c_str(),
                                    local.c_str());
        else if (sizeKnown && localSize != sourceSize)
            m_strLastError = FormatText("Failed to get file %s. File sizes don't match.", url.c_str());
        else if (!(failIfExists ? platform::RenameNoReplace(tempPath, nativeLocal) : platform::ReplaceFile(tempPath, nativeLocal)))
            m_strLastError = FormatText("Failed to get file %s. Cannot replace %s.", url.c_str(), local.c_str());
        else
            got = true;
        if (!got)
            platform::RemoveFile(tempPath);
    }
    if (!got && m_strLastError.empty())
        m_strLastError = FormatText("Failed to get file %s.", url.c_str());
    NoteFtpActivity();
    return got;
}

bool CFTPFile::PutFTPFile(std::string local, std::string url) {
    const auto ftp = LockFtp();
    Target target;
    if (!TransferTarget(url, target))
        return false;
    const std::string nativeLocal = platform::ToNativePath(local);

    bool put = false;
    for (int attempt = 0; attempt < 2 && !put; ++attempt) {
        m_strLastError.clear();
        // An empty file goes up too: the listing afterwards tells an empty file from none.
        const std::optional<std::int64_t> sourceSize = LocalPlainFileSize(nativeLocal);
        CFtpClient* client = StartAttempt(sourceSize.has_value(), target, url, "Put");
        if (client == nullptr)
            continue;
        Throttle();
        client->MoveFile(target.object, nativeLocal, false);
        if (!client->m_strErrorMsg.empty()) {
            m_strLastError = FormatText("Failed to Put file %s. Failed to Put the file.", url.c_str());
            continue;
        }
        Throttle();
        std::int64_t destinationSize = 0;
        const bool listed = ListedFileSize(url, destinationSize);
        if (!listed || (destinationSize == 0 && *sourceSize != 0))
            m_strLastError = FormatText("Failed to Put file %s. Failed to get dest size. The returned size is: %lld",
                                    url.c_str(), static_cast<long long>(destinationSize));
        else if (destinationSize != *sourceSize)
            m_strLastError = FormatText("Failed to Put file %s. File sizes don't match.", url.c_str());
        else
            put = true;
    }
    NoteFtpActivity();
    return put;
}

bool CFTPFile::ConfirmMissingOnServer(const std::string& pathWithCredentials) {
    const auto ftp = LockFtp();
    std::string url = pathWithCredentials;
    if (!ExtractCredentials(url))
        return false;
    NormalizePathSlashes(url);
    if (!ParseURL(url))
        return false;
    std::string folder;
    std::string name;
    SplitObject(m_strObject, folder, name);
    CFtpClient* client = LogOn();
    if (client == nullptr || name.empty())
        return false;
    Throttle();
    const int listing = client->FindFirst(folder);
    if (listing < 0)
        return false;
    bool listed = false;
    while (client->FindNext(listing) != 0)
        listed = listed || ListedName(g_FtpClientFileFindStruct[static_cast<std::size_t>(listing)].m_strName) == name;
    client->FindClose(listing);
    NoteFtpActivity();
    // The folder's listing must have come through whole.
    return !listed && client->m_nReplyClass == 2;
}

std::int64_t CFTPFile::GetFileSize(const std::string& path) {
    std::int64_t size = 0;
    ListedFileSize(path, size);
    return size;
}

bool CFTPFile::ListedFileSize(const std::string& path, std::int64_t& size, bool* known) {
    std::string name;
    int found = 0;
    const int level = FindFirst(path, name, &found);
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

int CFTPFile::Remove(std::string path) {
    m_strLastError.clear();
    if (!ExtractCredentials(path))
        return -1;
    NormalizePathSlashes(path);
    int result = -1;
    if (IsUrlPath(path)) {
        const auto ftp = LockFtp();
        if (ParseURL(path)) {
            if (CFtpClient* client = LogOn()) {
                Throttle();
                result = client->FtpCommand("DELE " + m_strObject, 2) ? 0 : -1;
                NoteFtpActivity();
            }
        }
    } else {
        result = platform::RemoveFile(platform::ToNativePath(path)) ? 0 : -1;
    }
    // Gone is gone, whoever removed it.
    if (result != 0 && !Exist(path, 0))
        result = 0;
    return result;
}

int CFTPFile::Rename(std::string oldPath, std::string newPath) {
    m_strLastError.clear();
    if (!ExtractCredentials(oldPath) || !ExtractCredentials(newPath))
        return -1;
    NormalizePathSlashes(oldPath);
    NormalizePathSlashes(newPath);
    if (!IsUrlPath(oldPath))
        return platform::RenameNoReplace(platform::ToNativePath(oldPath), platform::ToNativePath(newPath)) ? 0 : -1;
    const auto ftp = LockFtp();
    if (!ParseURL(oldPath))
        return -1;
    const std::string oldObject = m_strObject;
    // Both names on one server and port, or nothing is sent at all.
    if (!ParseURL(newPath, true))
        return -1;
    const std::string newObject = m_strObject;
    CFtpClient* client = LogOn();
    if (client == nullptr)
        return -1;
    Throttle();
    const bool renamed = client->FtpCommand("RNFR " + oldObject, 3) && client->FtpCommand("RNTO " + newObject, 2);
    NoteFtpActivity();
    return renamed ? 0 : -1;
}

int CFTPFile::mkdir(std::string path) {
    m_strLastError.clear();
    if (path.find('|') != std::string::npos && !ExtractCredentials(path))
        return -1;
    NormalizePathSlashes(path);
    const bool url = IsUrlPath(path);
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
        const auto ftp = LockFtp();
        std::string target = folder;
        if (ParseURL(target)) {
            if (CFtpClient* client = LogOn()) {
                Throttle();
                there = client->FtpCommand("CWD " + m_strObject, 2);
                NoteFtpActivity();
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

int CFTPFile::mkdirInternal(std::string path) {
    if (path.find('|') != std::string::npos && !ExtractCredentials(path))
        return -1;
    NormalizePathSlashes(path);
    if (!IsUrlPath(path))
        return platform::MakeDirectory(platform::ToNativePath(path)) ? 0 : -1;
    const auto ftp = LockFtp();
    if (!ParseURL(path))
        return -1;
    CFtpClient* client = LogOn();
    if (client == nullptr)
        return -1;
    Throttle();
    const bool made = client->FtpCommand("MKD " + m_strObject, 2);
    NoteFtpActivity();
    return made ? 0 : -1;
}

int CFTPFile::FindFirst(std::string path, std::string& name, int* found, int, bool* busy) {
    name.clear();
    if (busy != nullptr)
        *busy = true;
    m_strLastError.clear();
    int index = -1;
    {
        std::lock_guard lock(g_FindLevelLock);
        if (g_nFtpFileFindLevels >= kMaxFindLevels) {
            m_strLastError = "Too many levels of FindFirst.";
            if (busy != nullptr)
                *busy = false;
            return -1;
        }
        index = g_nFtpFileFindLevels++;
        g_FtpFileFindLevels[static_cast<std::size_t>(index)] = FindLevel{};
        g_FtpFileFindLevels[static_cast<std::size_t>(index)].inUse = true;
    }
    FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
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
    if (found != nullptr && !level.isUrl && !path.empty() && (path.back() == '/' || path.back() == '\\'))
        path += "*.*";
    if (!level.isUrl) {
        StartLocalFind(level, path);
        if (found != nullptr)
            *found = level.found ? 1 : 0;
    } else {
        const auto ftp = LockFtp();
        if (found != nullptr)
            *found = 0;
        if (!ParseURL(path))
            return fail();
        CFtpClient* client = LogOn();
        if (client == nullptr) {
            m_strLastError = "Can't logon to FTP server " + m_strServer + ".";
            return fail();
        }
        Throttle();
        level.client = client;
        level.listing = client->FindFirst(m_strObject);
        level.found = level.listing >= 0;
        if (found != nullptr)
            *found = level.found ? 1 : 0;
        NoteFtpActivity();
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
    while (level.found) {
        if (level.isUrl) {
            const auto ftp = LockFtp();
            // A client the pool let go since has taken its parser with it.
            level.found = IsPooled(level.client) && level.client->FindNext(level.listing) != 0;
            if (!level.found)
                break;
            const tagFTP_CLIENT_FILE_FIND& entry = g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)];
            if (entry.m_bTryCwd)
                continue;
            return ListedName(entry.m_strName);
        }
        if (level.localNext >= level.local.size()) {
            level.found = false;
            break;
        }
        level.localCurrent = level.localNext++;
        level.found = level.localNext < level.local.size();
        const LocalEntry& entry = level.local[*level.localCurrent];
        if (!entry.isDirectory)
            return entry.name;
    }
    return {};
}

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
    if (level.listing >= 0) {
        const auto ftp = LockFtp();
        CFtpClient::FindClose(level.listing);
    }
    level = FindLevel{};
    std::lock_guard lock(g_FindLevelLock);
    while (g_nFtpFileFindLevels > 0 && !g_FtpFileFindLevels[static_cast<std::size_t>(g_nFtpFileFindLevels - 1)].inUse)
        --g_nFtpFileFindLevels;
    return 0;
}

std::string CFTPFile::GetFindFileListedName(int index) {
    if (index < 0 || index >= kFindLevels)
        return {};
    const FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    if (!level.isUrl)
        return level.localCurrent ? level.local[*level.localCurrent].name : std::string();
    const auto ftp = LockFtp();
    if (level.listing < 0)
        return {};
    std::string name = g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)].m_strName;
    if (!name.empty() && name.back() == '\r')
        name.pop_back();
    return name;
}

bool CFTPFile::GetFindFileSizeKnown(int index) {
    if (index < 0 || index >= kFindLevels)
        return false;
    const FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    if (!level.isUrl)
        return level.localCurrent.has_value();
    const auto ftp = LockFtp();
    return level.listing >= 0 && g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)].m_nSizeType == 1;
}

std::int64_t CFTPFile::GetFindFileSize(int index) {
    if (index < 0 || index >= kFindLevels)
        return 0;
    const FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    if (level.isUrl) {
        const auto ftp = LockFtp();
        return level.listing >= 0 ? g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)].m_nSize : 0;
    }
    return level.localCurrent ? level.local[*level.localCurrent].size : 0;
}

std::time_t CFTPFile::GetFindFileTime(int index) {
    if (index < 0 || index >= kFindLevels)
        return 0;
    const FindLevel& level = g_FtpFileFindLevels[static_cast<std::size_t>(index)];
    if (level.isUrl) {
        const auto ftp = LockFtp();
        if (level.listing < 0)
            return 0;
        const tagFTP_CLIENT_FILE_FIND& entry = g_FtpClientFileFindStruct[static_cast<std::size_t>(level.listing)];
        return entry.m_nTimeType != 0 ? static_cast<std::time_t>(entry.m_tTime) : 0;
    }
    return level.localCurrent ? level.local[*level.localCurrent].modified : 0;
}
