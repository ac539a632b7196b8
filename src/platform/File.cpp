/*
 * Wraps one POSIX file descriptor together with its path and the errno of its last failure. Open
 * turns the class's flag bits into open(2) flags and always adds close-on-exec. Each failing
 * operation stores errno through Fail, which returns false, so a call can end in `rc == 0 ||
 * Fail()`. Reads and writes share TransferAll, which repeats a step over the rest of the buffer
 * through EINTR and short transfers. ReadWith and WriteWith wrap it and first ask the test fault
 * hook. The descriptor is owned: a move hands it over and leaves the source at -1, and destruction
 * closes it.
 */
#include "platform/File.h"

#include "platform/FileFault.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// Any close error is discarded here; call Close first to learn of one.
File::~File() { Close(); }

// The source is left at -1, so its destructor does not close the descriptor now owned here.
File::File(File&& other) noexcept : m_fd(other.m_fd), m_error(other.m_error), m_path(std::move(other.m_path)) {
    other.m_fd = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        // The self-check above keeps a self-move from closing the very descriptor it would then
        // take.
        Close();
        m_fd = other.m_fd;
        m_error = other.m_error;
        m_path = std::move(other.m_path);
        other.m_fd = -1;
    }
    return *this;
}

// On success m_error is left untouched; only Open clears it.
bool File::Fail() {
    m_error = errno;
    return false;
}

bool File::Open(const std::string& nativePath, unsigned flags, mode_t createMode) {
    // Reopening closes any earlier descriptor and clears the last error, so Error() refers to this
    // open.
    Close();
    m_path = nativePath;
    m_error = 0;
    // The hook has already set errno, which Fail stores; no descriptor is opened.
    if (InjectedFault(FileOp::Open, nativePath) != 0)
        return Fail();
    int oflags = O_CLOEXEC;
    // The mask keeps both access bits: 0x02 gives O_WRONLY, 0x03 gives O_RDWR, and 0x01 or no bit
    // gives O_RDONLY.
    switch (flags & ReadWrite) {
    case WriteOnly: oflags |= O_WRONLY; break;
    case ReadWrite: oflags |= O_RDWR; break;
    default: oflags |= O_RDONLY; break;
    }
    if (flags & Create) oflags |= O_CREAT;
    if (flags & Truncate) oflags |= O_TRUNC;
    if (flags & Append) oflags |= O_APPEND;
    if (flags & Exclusive) oflags |= O_EXCL;
    if (flags & NoFollow) oflags |= O_NOFOLLOW;
    // O_NOCTTY keeps a terminal device opened this way from becoming the process's controlling
    // terminal.
    if (flags & NonBlocking) oflags |= O_NONBLOCK | O_NOCTTY;
    do {
        m_fd = ::open(nativePath.c_str(), oflags, createMode);
    } while (m_fd < 0 && errno == EINTR);
    // On failure m_fd stays negative, so IsOpen() is false.
    return m_fd >= 0 || Fail();
}

bool File::Close() {
    if (m_fd < 0)
        return true;
    int rc = ::close(m_fd);
    // The descriptor is forgotten before the result is judged, so a failed close is never
    // attempted twice.
    m_fd = -1;
    // Linux closes the descriptor even when close reports EINTR; do not retry.
    return rc == 0 || errno == EINTR || Fail();
}

namespace {

// Runs `step` (a read or write of the remaining bytes at an offset into the transfer) until all
// `count` bytes moved, the end of the file was met (a step of 0), or it failed. The bytes moved,
// or -1 with errno set.
template <typename Step>
std::int64_t TransferAll(std::size_t count, Step step) {
    // Each step is told how many bytes are done. Example: with count 100 and a first step of 60,
    // the next step asks for 40 bytes starting 60 bytes in.
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // For a read, 0 is the end of the file, and the shorter count so far is returned.
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

} // namespace

std::int64_t File::Read(void* buffer, std::size_t count) {
    auto* p = static_cast<char*>(buffer);
    return ReadWith(count, [&](std::size_t done) { return ::read(m_fd, p + done, count - done); });
}

std::int64_t File::ReadAt(void* buffer, std::size_t count, std::int64_t offset) {
    auto* p = static_cast<char*>(buffer);
    return ReadWith(count, [&](std::size_t done) {
        // pread leaves the file position alone; the offset grows with the bytes done, e.g. offset
        // 4096 after 100 bytes reads at 4196.
        return ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

bool File::Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    return WriteWith(count, [&](std::size_t done) { return ::write(m_fd, p + done, count - done); });
}

bool File::WriteAt(const void* data, std::size_t count, std::int64_t offset) {
    const auto* p = static_cast<const char*>(data);
    return WriteWith(count, [&](std::size_t done) {
        return ::pwrite(m_fd, p + done, count - done, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

template <typename Step>
std::int64_t File::ReadWith(std::size_t count, Step step) {
    // A hook fault stores its errno and reports -1 without touching the file.
    if (InjectedFault(FileOp::Read, m_path) != 0) {
        Fail();
        return -1;
    }
    // A partial count at the end of the file counts as success; only a failed step gives -1.
    std::int64_t n = TransferAll(count, step);
    if (n < 0)
        Fail();
    return n;
}

template <typename Step>
bool File::WriteWith(std::size_t count, Step step) {
    if (InjectedFault(FileOp::Write, m_path) != 0)
        return Fail();
    // A write never returns 0 for a non-empty buffer; treat one as a failure rather than spin.
    std::int64_t n = TransferAll(count, step);
    // A short total comes only from a step of 0; EIO gives Fail an errno to store.
    if (n >= 0 && static_cast<std::size_t>(n) != count)
        errno = EIO;
    return (n >= 0 && static_cast<std::size_t>(n) == count) || Fail();
}

std::int64_t File::Seek(std::int64_t offset, int whence) {
    off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0) {
        Fail();
        return -1;
    }
    return pos;
}

// Seeking by 0 from the current position reports it without moving it.
std::int64_t File::Position() { return Seek(0, SEEK_CUR); }

std::int64_t File::Length() {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        Fail();
        return -1;
    }
    return st.st_size;
}

bool File::SetLength(std::int64_t length) {
    if (InjectedFault(FileOp::Write, m_path) != 0)
        return Fail();
    int rc;
    do {
        // Cuts the file or extends it with zero bytes; the file position does not move.
        rc = ::ftruncate(m_fd, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || Fail();
}

bool File::Allocate(std::int64_t length) {
    if (InjectedFault(FileOp::Allocate, m_path) != 0)
        return Fail();
    int rc;
    do {
        // Reserves blocks from offset 0 to length; a length below the current size leaves the file
        // as it is.
        rc = ::posix_fallocate(m_fd, 0, static_cast<off_t>(length));
    } while (rc == EINTR);
    if (rc == 0)
        return true;
    // posix_fallocate returns its error rather than setting errno.
    errno = rc == ENOSYS ? EOPNOTSUPP : rc;
    return Fail();
}

bool File::Sync() {
    if (InjectedFault(FileOp::Sync, m_path) != 0)
        return Fail();
    int rc;
    do {
        // fdatasync may skip metadata, such as times, that reading the data back does not need.
        rc = ::fdatasync(m_fd);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 || Fail();
}

bool File::SetMode(mode_t mode) { return ::fchmod(m_fd, mode) == 0 || Fail(); }

bool File::TryLockExclusive() {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;  // to the end, however the file grows
    int rc;
    do {
        // F_OFD_SETLK does not wait: a conflicting lock fails it, and Fail stores that errno. The
        // lock belongs to the open file description, not to the process.
        rc = ::fcntl(m_fd, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    // A file system without such locks cannot coordinate anyway; refusing would stop the station.
    if (rc != 0 && (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL))
        return true;
    return rc == 0 || Fail();
}

} // namespace platform
