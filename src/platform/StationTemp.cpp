#include "platform/StationTemp.h"

#include "platform/File.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* kFolderPrefix = "halvor32-";
constexpr std::size_t kFolderNameLength = 15;  // the prefix and mkdtemp's six characters
// A sweep may take a new folder for a dead one in the moment before its lock: then we make another.
constexpr int kMakeTries = 5;

int OpenFolderForLock(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The open folder is still the one that stands at path.
bool StillAt(int fd, const std::string& path) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

std::vector<std::string> NamesIn(const std::string& folder) {
    return ReadFolderNames(folder).value_or(std::vector<std::string>{});
}

// Made at first use, and again when it went (a clean-up of the base folder); at exit it takes its
// files with it.
class TempFolder {
public:
    TempFolder() { Make(); }
    ~TempFolder() {
        for (const std::string& file : m_files)
            ::unlink(file.c_str());
        if (!m_path.empty()) {
            // Fails while a kept file is in it, which is as it should be; the marker alone goes.
            if (::rmdir(m_path.c_str()) != 0 && NamesIn(m_path) == std::vector<std::string>{kKeptCopiesMarker}) {
                ::unlink((m_path + kKeptCopiesMarker).c_str());
                ::rmdir(m_path.c_str());
            }
        }
        if (m_lock >= 0)
            ::close(m_lock);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string Path() {
        std::lock_guard lock(m_mutex);
        return m_path;
    }
    void Add(const std::string& file) {
        std::lock_guard lock(m_mutex);
        m_files.insert(file);
    }
    void Forget(const std::string& file) {
        std::lock_guard lock(m_mutex);
        m_files.erase(file);
    }
    std::string Remake() {
        std::lock_guard lock(m_mutex);
        struct stat info {};
        if (!m_path.empty() && ::stat(m_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            return m_path;  // another thread made it again a moment ago
        const std::string gone = m_path;
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        m_path.clear();
        m_files.clear();  // they went with their folder
        Make();
        if (m_path.empty())
            return {};
        m_lines.push_back(gone.empty() ? "The temporary folder " + m_path + " is made: files on FTP servers can be worked on again."
                                       : "The temporary folder " + gone + " was gone: made again as " + m_path + ".");
        return m_path;
    }
    std::vector<std::string> TakeLines() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

private:
    void Make() {
        for (int tries = 0; tries < kMakeTries && m_path.empty(); ++tries) {
            std::string pattern = StationTempBase() + kFolderPrefix + "XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                return;
            const int fd = OpenFolderForLock(pattern);
            if (fd < 0) {
                ::rmdir(pattern.c_str());
                return;
            }
            // Blocks only while a sweep looks at it; a sweep that removed it meanwhile leaves
            // our descriptor on a folder that is no longer there.
            if (::flock(fd, LOCK_EX) == 0 && StillAt(fd, pattern)) {
                m_lock = fd;
                m_path = pattern + "/";
            } else {
                ::close(fd);
            }
        }
    }

    std::mutex m_mutex;
    std::string m_path;  // under m_mutex, as everything below
    int m_lock = -1;     // the folder, flocked while we live
    std::set<std::string> m_files;
    std::vector<std::string> m_lines;
};

TempFolder& Folder() {
    static TempFolder folder;
    return folder;
}

// Empties and removes one folder of a dead station; fd is the folder, locked by us.
bool RemoveDeadFolder(int fd, const std::string& path) {
    const std::vector<std::string> names = NamesIn(path);
    const bool kept = std::find(names.begin(), names.end(), kKeptCopiesMarker) != names.end();
    if (kept && names.size() > 1)
        return false;
    for (const std::string& name : names)
        ::unlinkat(fd, name.c_str(), 0);  // a folder inside stays, and so does ours
    return StillAt(fd, path) && ::rmdir(path.c_str()) == 0;
}

} // namespace

std::string StationTempFolder() { return Folder().Path(); }

std::string RemakeStationTempFolder() { return Folder().Remake(); }

std::vector<std::string> TakeStationTempLines() { return Folder().TakeLines(); }

std::string StationTempProblem() {
    // A folder of our own is made at the first use only: a trial one tells whether it can be.
    const std::string base = StationTempBase();
    std::string trial = base + "halvor32trial-XXXXXX";
    if (::mkdtemp(trial.data()) != nullptr) {
        ::rmdir(trial.c_str());
        return {};
    }
    char buffer[256];
    const std::string reason = strerror_r(errno, buffer, sizeof buffer);
    // Tried now, while it cannot be made: the station's first use once it can is then a remake,
    // whose line tells the operator that the folder is there at last.
    Folder();
    return "ERROR: No temporary folder can be made in " + base + " ($TMPDIR, else /tmp): " + reason +
           ". Files on FTP servers cannot be read or written until one can.";
}

std::string StationTempBase() {
    const char* base = std::getenv("TMPDIR");
    std::string path = (base != nullptr && *base != '\0') ? base : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}

int RemoveDeadStationTempFolders(const std::string& base) {
    int removed = 0;
    for (const std::string& name : NamesIn(base)) {
        if (name.size() != kFolderNameLength || name.rfind(kFolderPrefix, 0) != 0)
            continue;
        const std::string path = base + name;
        const int fd = OpenFolderForLock(path);
        if (fd < 0)
            continue;
        struct stat info {};
        // Another user's folder is theirs to clean; a living station holds its own locked.
        if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            RemoveDeadFolder(fd, path))
            ++removed;
        ::close(fd);
    }
    return removed;
}

bool CreateStationTempFile(const std::string& nativePath) {
    File file;
    if (!file.Open(nativePath, File::WriteOnly | File::Create | File::Exclusive | File::NoFollow, 0600)) {
        errno = file.Error();
        return false;
    }
    file.Close();
    Folder().Add(nativePath);
    return true;
}

void RemoveStationTempFile(const std::string& nativePath) {
    RemoveFile(nativePath);
    Folder().Forget(nativePath);
}

void KeepStationTempFile(const std::string& nativePath) {
    Folder().Forget(nativePath);
    if (!StationTempFolder().empty()) {
        File marker;
        marker.Open(StationTempFolder() + kKeptCopiesMarker, File::WriteOnly | File::Create | File::NoFollow, 0600);
    }
}

} // namespace platform
