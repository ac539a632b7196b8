/*
 * Builds the path-level file operations on POSIX and Linux calls: stat results become FileInfo,
 * renames with or without replacing, and folder listings sorted by ASCII-insensitive name. A file
 * is replaced by writing a temporary beside it with OpenTempBeside, then giving it the target's
 * permission bits and renaming it into place through CommitReplacement, PutInPlace or CopyFile.
 * RemoveLeftoverTemps and RemoveLeftoverTempsIn delete such temporaries whose writer process no
 * longer runs, found by the process id in their names. FolderReader keeps a folder's descriptor
 * open between listings and serves its last sorted names again while the folder's inode and times
 * stay unchanged. Most operations first ask the test fault hook.
 */
#include "platform/FileSystem.h"

#include "platform/Clock.h"
#include "platform/FileFault.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <string_view>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// isReadOnly holds only when no write bit is set for owner, group or others, whoever the caller
// is; Link appears only for stat results that did not follow links.
FileInfo InfoOf(const struct stat& st) {
    FileInfo info;
    info.size = st.st_size;
    info.modified = st.st_mtime;
    info.accessed = st.st_atime;
    info.isDirectory = S_ISDIR(st.st_mode);
    info.isReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    info.kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::Regular
                : S_ISDIR(st.st_mode) ? FileInfo::Kind::Directory
                : S_ISLNK(st.st_mode) ? FileInfo::Kind::Link
                                      : FileInfo::Kind::Other;
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.modifiedNs = st.st_mtim.tv_nsec;
    return info;
}

// The part of a temporary name from OpenTempBeside after "." + name + ".": "<pid>-<n>.tmp".
// The writer's process id, or 0 when the rest is not of that form.
pid_t TempWriter(std::string_view rest) {
    // Example: "1234-7.tmp" loses ".tmp" and splits at the first dash into "1234" and "7", giving
    // 1234; "1234.tmp", "-7.tmp" and "12a-7.tmp" give 0.
    constexpr std::string_view kSuffix = ".tmp";
    if (rest.size() <= kSuffix.size() || rest.substr(rest.size() - kSuffix.size()) != kSuffix)
        return 0;
    rest.remove_suffix(kSuffix.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size())
        return 0;
    auto digits = [](std::string_view text) {
        // At most nine digits, so the value fits a 32-bit integer and stol cannot overflow.
        return !text.empty() && text.size() <= 9 &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!digits(rest.substr(0, dash)) || !digits(rest.substr(dash + 1)))
        return 0;
    return static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
}

} // namespace

// Bytes are compared as unsigned after ASCII lowering, so bytes above 127 sort after ASCII; a
// prefix sorts first, e.g. "ab" before "ABC".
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
    // Unequal lengths end the test before any byte is compared.
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::optional<FileInfo> StatPath(const std::string& nativePath) {
    struct stat st {};
    // stat follows links, so a dangling link gives no value, as a missing name does.
    if (::stat(nativePath.c_str(), &st) != 0)
        return std::nullopt;
    return InfoOf(st);
}

std::optional<FileInfo> StatName(const std::string& nativePath) {
    struct stat st {};
    if (::lstat(nativePath.c_str(), &st) != 0)
        return std::nullopt;
    return InfoOf(st);
}

std::optional<FileInfo> StatFile(const File& file) {
    struct stat st {};
    // A closed File gives no value rather than passing -1 to fstat.
    if (!file.IsOpen() || ::fstat(file.Fd(), &st) != 0)
        return std::nullopt;
    return InfoOf(st);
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
    // Only the last component is made: a missing parent fails with ENOENT, and an existing name
    // fails with EEXIST.
    return ::mkdir(nativePath.c_str(), 0755) == 0;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
    // The hook sees only the source path.
    if (InjectedFault(FileOp::Rename, from) != 0)
        return false;
    // renameat2 is reached through syscall; RENAME_NOREPLACE makes an existing `to` fail with
    // EEXIST in the same step as the rename.
    if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only an unsupported flag (EINVAL) or a missing call (ENOSYS) leads to the fallback; EEXIST
    // and every other error are final.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    // Between link and unlink the file has both names; if unlink fails it keeps both and false is
    // returned.
    return ::unlink(from.c_str()) == 0;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
    if (InjectedFault(FileOp::Rename, from) != 0)
        return false;
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string OpenTempBeside(const std::string& nativePath, File& temp, mode_t createMode) {
    // The folder keeps its trailing slash so names can be appended; a bare name gives an empty
    // folder, the current one.
    const std::size_t slash = nativePath.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    // A name left by an earlier run under the same process id only moves us to the next number.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        // Example: "/data/a.txt" in process 4321 tries "/data/.a.txt.4321-1.tmp", then "-2", and
        // so on.
        std::string tempPath = folder + "." + name + "." + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        if (temp.Open(tempPath, File::WriteOnly | File::Create | File::Exclusive | File::NoFollow, createMode))
            return tempPath;
        // Only a name clash moves on to the next number; any other error ends the search with
        // temp's Error() set.
        if (temp.Error() != EEXIST)
            return std::string();
    }
    return std::string();
}

bool PutInPlace(const std::string& tempPath, const std::string& nativePath, bool replace) {
    struct stat original {};
    // With no original, the temporary keeps its creation mode; 07777 keeps the permission, set-id
    // and sticky bits and drops the file type.
    if (::stat(nativePath.c_str(), &original) == 0 && ::chmod(tempPath.c_str(), original.st_mode & 07777) != 0)
        return false;
    return replace ? ReplaceFile(tempPath, nativePath) : RenameNoReplace(tempPath, nativePath);
}

bool CommitReplacement(File& temp, const std::string& tempPath, const std::string& nativePath,
                       std::optional<mode_t> modeWhenNew) {
    struct stat original {};
    const bool hadOriginal = ::stat(nativePath.c_str(), &original) == 0;
    // errno here is still that of the stat above. A stat failure other than ENOENT fails the
    // commit even when modeWhenNew is given.
    bool ok = temp.IsOpen() && (hadOriginal ? temp.SetMode(original.st_mode & 07777)
                                            : errno == ENOENT && modeWhenNew && temp.SetMode(*modeWhenNew));
    // Only root may give the file back to its owner; the file is whole without it.
    if (ok && hadOriginal && original.st_uid != ::geteuid()) {
        // The result is ignored: a refused fchown leaves the file owned by this process, and the
        // commit goes on.
        [[maybe_unused]] const int owned = ::fchown(temp.Fd(), original.st_uid, original.st_gid);
    }
    ok = ok && temp.Sync();
    // Close runs even after an earlier failure, so the descriptor is not left open; its result
    // counts only when all before it succeeded.
    ok = temp.Close() && ok;
    ok = ok && ReplaceFile(tempPath, nativePath);
    if (!ok)
        RemoveFile(tempPath);
    return ok;
}

bool CopyFile(const std::string& from, const std::string& to, bool failIfExists) {
    File source;
    struct stat st {};
    // NoFollow and the regular-file check on the opened descriptor refuse links, folders and
    // devices.
    if (!source.Open(from, File::ReadOnly | File::NoFollow) || ::fstat(source.Fd(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // This early check only saves the copying; the no-replace rename at the end still refuses a
    // `to` that appeared meanwhile.
    if (failIfExists && PathExists(to))
        return false;
    File copy;
    // The copy is created with mode 0600 and gets the source's bits only after all its data is
    // written.
    const std::string copyPath = OpenTempBeside(to, copy);
    if (copyPath.empty())
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        // Read fills the buffer except at the end, so the loop stops at the first 0; -1 fails the
        // copy.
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
    // Times are set after the last write, which would otherwise move the modification time again.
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
    // Making a file writable adds only the owner's write bit; e.g. 0664 made read-only becomes
    // 0444, and 0444 made writable becomes 0644.
    mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    return ::chmod(nativePath.c_str(), mode) == 0;
}

namespace {

void SortNames(std::vector<std::string>& names) {
    // Names equal apart from case fall back to byte order, so the order is total: "README",
    // "Readme", "readme".
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = CompareNoCase(a, b);
        return c != 0 ? c < 0 : a < b;
    });
}

// Local file systems whose folder reads stop only at the end of the folder or when the next entry
// does not fit; a network or user-space one may hand back one page at a time.
bool FillsEveryFolderRead(int fd) {
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    // Any other type, or a failed fstatfs, gives false, and the folder is then read until
    // getdents64 returns 0.
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// The names of an open folder from its start, straight from the kernel. False when it could not
// be read; *alive false when the folder has gone: every folder that exists lists ".". Where reads
// fill (FillsEveryFolderRead), one that left room for the longest entry is taken as the end.
bool ReadOpenFolder(int fd, std::vector<std::string>& names, bool* alive, bool readsFill = false) {
    // FolderReader lists the same descriptor repeatedly, so each listing rewinds to the first
    // entry.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return false;
    bool dot = false;
    // dirent64 records are read in place from this buffer, so it is aligned for them.
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            // d_reclen covers the name and its padding, so it leads to the next record.
            at += entry->d_reclen;
            const std::string_view name(entry->d_name);
            if (name == ".")
                dot = true;
            else if (name != "..")
                names.emplace_back(name);
        }
        // Example: 20000 of 32768 bytes used leaves 12768, room for any entry, so the kernel had
        // no more and the call that would return 0 is skipped.
        if (readsFill && sizeof buffer - static_cast<std::size_t>(got) >= sizeof(dirent64))
            break;
    }
    // Any existing folder lists "."; one removed while open lists nothing, so dot stays false.
    if (alive != nullptr)
        *alive = dot;
    return true;
}

int OpenFolder(const std::string& nativeFolder) {
    int fd = -1;
    do {
        fd = ::open(nativeFolder.empty() ? "." : nativeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

std::optional<std::vector<std::string>> ReadFolderNames(const std::string& nativeFolder) {
    if (InjectedFault(FileOp::List, nativeFolder) != 0)
        return std::nullopt;
    const int fd = OpenFolder(nativeFolder);
    if (fd < 0)
        return std::nullopt;
    std::vector<std::string> names;
    // No alive check here: a folder removed after opening simply yields no names.
    const bool read = ReadOpenFolder(fd, names, nullptr);
    ::close(fd);
    if (!read)
        return std::nullopt;
    SortNames(names);
    return names;
}

FolderReader::~FolderReader() { Close(); }

std::optional<FileInfo> FolderReader::StatEntry(const std::string& name, int* error) const {
    const int fault = InjectedFault(FileOp::Look, m_folder + name);
    struct stat st {};
    // A name holding a slash, or a reader with no open folder, is looked up by full path;
    // otherwise fstatat resolves it inside the open folder without following a final link.
    const bool found = fault == 0 && (m_fd < 0 || name.find('/') != std::string::npos
                                          ? ::lstat((m_folder + name).c_str(), &st)
                                          : ::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW)) == 0;
    if (!found) {
        if (error != nullptr)
            *error = errno;
        return std::nullopt;
    }
    return InfoOf(st);
}

void FolderReader::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    // Dropping the descriptor also drops the held names, so a reopened folder is always read in
    // full.
    m_bNamesHold = false;
}

void FolderReader::SetFolder(std::string nativeFolder) {
    Close();
    m_folder = std::move(nativeFolder);
}

std::optional<std::vector<std::string>> FolderReader::ReadNames() {
    m_bServedAgain = false;
    m_nLastError = 0;
    if ((m_nLastError = InjectedFault(FileOp::List, m_folder)) != 0)
        return std::nullopt;
    const std::uint64_t nowMs = Clock().MonotonicMs();
    // A descriptor held past kReopenAfterMs is dropped, so a folder replaced under the same name
    // is picked up on reopening.
    if (m_fd >= 0 && nowMs - m_nOpenedMs >= kReopenAfterMs)
        Close();
    // When the held descriptor turns out to name a removed folder, it is closed and the name
    // opened once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_fd < 0) {
            if ((m_fd = OpenFolder(m_folder)) < 0) {
                m_nLastError = errno;
                return std::nullopt;
            }
            m_nOpenedMs = nowMs;
            m_bReadsFill = FillsEveryFolderRead(m_fd);
        }
        // While the folder keeps changing its times are looked at only now and then.
        const bool look = m_bNamesHold || ++m_nUnlooked >= kLookEvery;
        struct stat st {};
        if (look) {
            m_nUnlooked = 0;
            // A link count of 0 means the open folder was removed; the loop reopens it by name.
            if (::fstat(m_fd, &st) != 0 || st.st_nlink == 0) {
                Close();
                continue;
            }
            // Same inode and same times to the nanosecond: the stored names serve 15 times in a
            // row (kFullEvery - 1), and the 16th listing reads in full.
            if (m_bNamesHold && st.st_ino == m_Stamp.st_ino && st.st_mtim.tv_sec == m_Stamp.st_mtim.tv_sec &&
                st.st_mtim.tv_nsec == m_Stamp.st_mtim.tv_nsec && st.st_ctim.tv_sec == m_Stamp.st_ctim.tv_sec &&
                st.st_ctim.tv_nsec == m_Stamp.st_ctim.tv_nsec && ++m_nReused < kFullEvery) {
                m_bServedAgain = true;
                return m_Names;
            }
        }
        std::vector<std::string> names;
        bool alive = false;
        // A signal can also cut a read short: a listing that may serve again reads to the end.
        const bool read = ReadOpenFolder(m_fd, names, &alive, m_bReadsFill && !look);
        // errno is taken at once, before later calls can change it.
        const int readError = errno;
        if (read && alive) {
            SortNames(names);
            m_bNamesHold = false;
            if (look) {
                // The last change a second or more before this listing: a later one moves the
                // folder's times on, however coarse its clock.
                timespec now {};
                ::clock_gettime(CLOCK_REALTIME, &now);
                // Example: a listing at second 100 with mtime 99 is not held, because a later
                // change within second 99 could leave the times unchanged.
                m_bNamesHold = now.tv_sec - st.st_mtim.tv_sec >= 2 && now.tv_sec - st.st_ctim.tv_sec >= 2;
                m_Stamp = st;
                m_Names = names;
                m_nReused = 0;
            }
            return names;
        }
        // Gone, or no longer readable: what the name holds now, if anything.
        m_nLastError = !read ? (readError != 0 ? readError : EIO) : ENOENT;
        Close();
    }
    // Two failed fstat checks leave no error, and they are reported as ENOENT.
    if (m_nLastError == 0)
        m_nLastError = ENOENT;
    return std::nullopt;
}

std::vector<std::string> ListDirectory(const std::string& nativeFolder) {
    // A folder that cannot be read gives an empty list.
    std::vector<std::string> names = ReadFolderNames(nativeFolder).value_or(std::vector<std::string>{});
    std::erase_if(names, [](const std::string& name) { return name.find('\\') != std::string::npos; });
    return names;
}

std::string LinkTarget(const std::string& nativePath) {
    std::string path = nativePath;
    // As many hops as the kernel itself follows before it gives up.
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        // A missing name or a non-link ends the walk: that path is where the write goes.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        // A link's st_size is its target's length; one byte more shows a cut-off result. A size of
        // 0 falls back to 4096.
        std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(n));
        // A relative target counts from the link's folder: "/a/b/link" pointing to "../c" becomes
        // "/a/b/../c".
        if (target[0] != '/') {
            const std::size_t slash = path.rfind('/');
            target = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + target;
        }
        path = std::move(target);
    }
    return path;
}

namespace {

// A temporary file of OpenTempBeside in folder whose writer has ended: it is no longer needed.
bool RemoveIfLeftover(const std::string& folder, const std::string& name, std::string_view rest) {
    const pid_t writer = TempWriter(rest);
    if (writer <= 0)
        return false;
    // A writer still running may be about to rename its file into place.
    const bool ended = writer == ::getpid() || (::kill(writer, 0) != 0 && errno == ESRCH);
    // kill with signal 0 only tests for the process: ESRCH means there is none, while EPERM means
    // it runs under another user, and the file is kept.
    const std::optional<FileInfo> info = StatName(folder + name);
    // The lstat and the regular-file check keep a link or folder under that name from being
    // removed.
    return ended && info && info->kind == FileInfo::Kind::Regular && RemoveFile(folder + name);
}

std::string FolderOf(const std::string& nativePath) {
    const std::size_t slash = nativePath.rfind('/');
    return slash == std::string::npos ? std::string() : nativePath.substr(0, slash + 1);
}

} // namespace

void RemoveLeftoverTemps(const std::string& nativePath) {
    // Example: "/d/a.txt" gives folder "/d/" and prefix ".a.txt.", so ".a.txt.55-1.tmp" is tested
    // with rest "55-1.tmp".
    const std::string folder = FolderOf(nativePath);
    const std::string prefix = "." + nativePath.substr(folder.size()) + ".";
    for (const std::string& name : ReadFolderNames(folder).value_or(std::vector<std::string>{}))
        if (name.compare(0, prefix.size(), prefix) == 0)
            RemoveIfLeftover(folder, name, std::string_view(name).substr(prefix.size()));
}

int RemoveLeftoverTempsIn(const std::string& nativeFolder) {
    // A slash is appended so names can follow; an empty folder stays empty, the current one.
    const std::string folder = nativeFolder.empty() || nativeFolder.back() == '/' ? nativeFolder : nativeFolder + "/";
    int removed = 0;
    for (const std::string& name : ReadFolderNames(folder).value_or(std::vector<std::string>{})) {
        // "." + the file's name + "." + "<pid>-<n>.tmp": the writer's part starts after the dot
        // before the last one.
        const std::size_t last = name.rfind('.');
        // Example: for ".a.b.55-1.tmp" the last dot precedes "tmp" and the one before it precedes
        // "55-1", so the rest is "55-1.tmp".
        const std::size_t dot = last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
        // dot > 1 requires at least one character of file name between the leading dot and the
        // writer's part.
        if (name.size() > 1 && name[0] == '.' && dot != std::string::npos && dot > 1 &&
            RemoveIfLeftover(folder, name, std::string_view(name).substr(dot + 1)))
            ++removed;
    }
    return removed;
}

} // namespace platform
