#include "platform/StationTemp.h"

#include "platform/File.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <unistd.h>

namespace platform {

namespace {

// Made at first use; at exit it takes its files with it.
class TempFolder {
public:
    TempFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
        if (pattern.back() != '/')
            pattern += '/';
        pattern += "halvor32-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern + "/";
    }
    ~TempFolder() {
        for (const std::string& file : m_files)
            ::unlink(file.c_str());
        // Fails while a kept file is in it, which is as it should be.
        if (!m_path.empty())
            ::rmdir(m_path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    void Add(const std::string& file) {
        std::lock_guard lock(m_mutex);
        m_files.insert(file);
    }
    void Forget(const std::string& file) {
        std::lock_guard lock(m_mutex);
        m_files.erase(file);
    }

private:
    std::string m_path;
    std::mutex m_mutex;
    std::set<std::string> m_files;
};

TempFolder& Folder() {
    static TempFolder folder;
    return folder;
}

} // namespace

const std::string& StationTempFolder() { return Folder().Path(); }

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

void KeepStationTempFile(const std::string& nativePath) { Folder().Forget(nativePath); }

} // namespace platform
