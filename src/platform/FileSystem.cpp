#include "platform/FileSystem.h"

#include "platform/FileFault.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {
} // namespace

int CompareNoCase(const std::string& a, const std::string& b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(AsciiLower(a[i]));
        auto cb = static_cast<unsigned char>(AsciiLower(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::optional<FileInfo> StatPath(const std::string& nativePath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0)
        return std::nullopt;
    FileInfo info;
    info.size = st.st_size;
    info.modified = st.st_mtime;
    info.accessed = st.st_atime;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return info;
}

bool PathExists(const std::string& nativePath) { return StatPath(nativePath).has_value(); }

bool IsDirectory(const std::string& nativePath) {
    auto info = StatPath(nativePath);
    return info && info->isDirectory;
}

bool RemoveFile(const std::string& nativePath) {
    if (InjectedFault(FileOp::Remove, nativePath) != 0)
        return false;
    return ::unlink(nativePath.c_str()) == 0;
}

bool MakeDirectory(const std::string& nativePath) {
    if (InjectedFault(FileOp::MakeDir, nativePath) != 0)
        return false;
    return ::mkdir(nativePath.c_str(), 0755) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (InjectedFault(FileOp::Rename, from) != 0)
        return false;
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    return ::unlink(from.c_str()) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    if (InjectedFault(FileOp::Rename, from) != 0)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string OpenTempBeside(const std::string& nativePath, File& temp) {
    const std::size_t slash = nativePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    // A name left by an earlier run under the same process id only moves us to the next number.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::string tempPath = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        if (temp.Open(tempPath, File::WriteOnly | File::Create | File::Exclusive | File::NoFollow, 0600))
            return tempPath;
        if (temp.Error() != EEXIST)
            return std::string();
    }
    return std::string();
}

bool CommitReplacement(File& temp, const std::string& tempPath, const std::string& nativePath,
                       std::optional<mode_t> modeWhenNew) {
    struct stat original {};
    const bool hadOriginal = ::stat(nativePath.c_str(), &original) == 0;
    bool ok = temp.IsOpen() && (hadOriginal ? temp.SetMode(original.st_mode & 07777)
                                            : errno == ENOENT && modeWhenNew && temp.SetMode(*modeWhenNew));
    // Only root may give the file back to its owner; the file is whole without it.
    if (ok && hadOriginal && original.st_uid != ::geteuid()) {
        [[maybe_unused]] const int owned = ::fchown(temp.Fd(), original.st_uid, original.st_gid);
    }
    ok = ok && temp.Sync();
    ok = temp.Close() && ok;
    ok = ok && ReplaceFile(tempPath, nativePath);
    if (!ok)
        RemoveFile(tempPath);
    return ok;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    File source;
    struct stat st {};
    if (!source.Open(from, File::ReadOnly | File::NoFollow) || ::fstat(source.Fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (failIfExists && PathExists(to))
        return false;
    File copy;
    const std::string copyPath = OpenTempBeside(to, copy);
    if (copyPath.empty())
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const std::int64_t got = source.Read(buffer.data(), buffer.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (!copy.Write(buffer.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && copy.SetMode(st.st_mode & 07777) && ::futimens(copy.Fd(), times) == 0 && copy.Sync();
    ok = copy.Close() && ok;
    ok = ok && (failIfExists ? RenameNoReplace(copyPath, to) : ReplaceFile(copyPath, to));
    if (!ok)
        RemoveFile(copyPath);
    return ok;
}

bool SetReadOnly(const std::string& nativePath, bool readOnly) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0)
        return false;
    mode_t mode = st.st_mode & 07777;
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(nativePath.c_str(), mode) == 0;
}

std::vector<std::string> ListDirectory(const std::string& nativeFolder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(nativeFolder.empty() ? "." : nativeFolder.c_str());
    if (!dir)
        return names;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name.find('\\') != std::string::npos)
            continue;
        names.push_back(std::move(name));
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

} // namespace platform
