#include "platform/LeaseProbe.h"

#include "platform/File.h"
#include "platform/FileFault.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A lease holder gets SIGIO when someone opens the file during the probe; its default action
// would end the station.
void IgnoreLeaseBreakSignal() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGIO, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGIO, &ignore, nullptr);
        }
    });
}

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

namespace {

// keep: the lease stays until the descriptor is closed.
LeaseState ProbeDescriptor(int fd, LeaseKind kind, bool keep) {
    if (::fcntl(fd, F_SETLEASE, kind == LeaseKind::DenyWrite ? F_RDLCK : F_WRLCK) == 0) {
        if (!keep)
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
        return LeaseState::Free;
    }
    switch (errno) {
    case EAGAIN:
        return LeaseState::InUse;
    default:
        // EINVAL (a file system without leases), ENOLCK, EACCES (neither owner nor CAP_LEASE):
        // nothing can be told, and Windows would have opened the file.
        return LeaseState::Free;
    }
}

} // namespace

LeaseState LeaseProbe(const std::string& nativePath, LeaseKind kind) {
    IgnoreLeaseBreakSignal();
    if (InjectedFault(FileOp::Open, nativePath) != 0)
        return LeaseState::Unavailable;
    // Read-only, as a read lease demands; non-blocking, so a file under someone else's lease
    // answers at once instead of waiting for that lease to be broken.
    int fd = -1;
    do {
        fd = ::open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == EWOULDBLOCK ? LeaseState::InUse : LeaseState::Unavailable;
    const Descriptor file(fd);
    struct stat st {};
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return LeaseState::Unavailable;
    return ProbeDescriptor(file.Get(), kind, false);
}

LeaseState LeaseProbe(const File& file, LeaseKind kind) {
    IgnoreLeaseBreakSignal();
    return file.IsOpen() ? ProbeDescriptor(file.Fd(), kind, true) : LeaseState::Unavailable;
}

LeaseState WriteUnshared(const std::string& nativePath, std::string_view bytes, FileInfo* written) {
    // Opened without emptying it: a file someone else holds must stay as it is.
    File file;
    if (!file.Open(nativePath, File::WriteOnly | File::Create | File::NoFollow | File::NonBlocking, 0600))
        return file.Error() == EWOULDBLOCK ? LeaseState::InUse : LeaseState::Unavailable;
    IgnoreLeaseBreakSignal();
    if (ProbeDescriptor(file.Fd(), LeaseKind::Exclusive, true) == LeaseState::InUse)
        return LeaseState::InUse;
    // Emptied first: a write cut short leaves less of the file, never old lines behind new ones.
    std::optional<FileInfo> info;
    const bool ok = file.SetLength(0) && file.Write(bytes.data(), bytes.size()) &&
                    (written == nullptr || (info = StatFile(file)).has_value());
    if (!file.Close() || !ok)
        return LeaseState::Unavailable;
    if (written != nullptr)
        *written = *info;
    return LeaseState::Free;
}

} // namespace platform
