/*
 * Wraps a non-blocking socket descriptor and the waits around it. Every wait is cut into short
 * poll slices that recheck the clock and an optional cancel flag. ConnectStream looks the host up,
 * then tries each address in turn through ConnectTo, which owns a candidate socket until its
 * connect has surely finished. Errno values are also turned into Windows Sockets numbers and back
 * into the system's words through one shared table.
 */
#include "platform/Socket.h"

#include "platform/Clock.h"
#include "platform/HostLookup.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace platform {

namespace {
// The longest single poll, so that the deadline and the cancel flag are looked at again at least
// this often.
constexpr std::uint64_t kSliceMs = 50;
} // namespace

// Our own descriptor is closed before taking the other's; a move into itself is skipped, which
// would otherwise close the descriptor it keeps.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool Socket::Open(int family, int type) {
    Close();
    // The flags are set by the socket call itself, so there is no moment in which the descriptor
    // is blocking or would survive an exec.
    m_fd = socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return m_fd >= 0;
}

void Socket::Close() {
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

void Socket::ShutdownAndClose() {
    if (m_fd >= 0)
        shutdown(m_fd, SHUT_RDWR);
    Close();
}

int Socket::StartConnect(const sockaddr* address, socklen_t length) {
    if (connect(m_fd, address, length) == 0)
        return 0;
    // A connect that a signal interrupted goes on in the background, so it is reported like one
    // still in progress.
    return errno == EINTR ? EINPROGRESS : errno;
}

int Socket::PendingError() const {
    int error = 0;
    socklen_t length = sizeof error;
    // If the option cannot be read, the call's own errno stands in, so any non-zero answer still
    // means the connect did not succeed.
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

ssize_t Socket::Send(const void* data, std::size_t count) {
    ssize_t sent;
    do
        sent = send(m_fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (sent < 0 && errno == EINTR);
    return sent;
}

ssize_t Socket::SendTo(const void* data, std::size_t count, const sockaddr* to, socklen_t length) {
    ssize_t sent;
    do
        sent = sendto(m_fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT, to, length);
    while (sent < 0 && errno == EINTR);
    return sent;
}

ssize_t Socket::Receive(void* buffer, std::size_t count) {
    ssize_t received;
    do
        received = recv(m_fd, buffer, count, MSG_DONTWAIT);
    while (received < 0 && errno == EINTR);
    return received;
}

sockaddr_storage Socket::LocalAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // On failure the whole structure is zeroed again, so its family reads as AF_UNSPEC, which is
    // zero.
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        address = sockaddr_storage{};
    return address;
}

sockaddr_storage Socket::PeerAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        address = sockaddr_storage{};
    return address;
}

bool ParseDottedAddress(const std::string& text, in_addr& address) { return inet_aton(text.c_str(), &address) != 0; }

namespace {

// Looked up front to back with the first match winning. EPIPE and ECONNRESET both give 10054, so
// the text for 10054 is ECONNRESET's.
constexpr struct {
    int errnoValue, code;
} kWinSockCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},          {EACCES, 10013},          {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},         {EAGAIN, wsa::kWouldBlock}, {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, wsa::kNotSocket}, {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},    {EPROTONOSUPPORT, 10043}, {EOPNOTSUPP, 10045},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},     {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},      {ECONNABORTED, wsa::kConnectionAborted},
    {ECONNRESET, wsa::kConnectionReset}, {EPIPE, wsa::kConnectionReset}, {ENOBUFS, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},       {ESHUTDOWN, 10058},       {ETIMEDOUT, wsa::kTimedOut},
    {ECONNREFUSED, wsa::kConnectionRefused}, {EHOSTDOWN, 10064}, {EHOSTUNREACH, 10065},
};

} // namespace

int WinSockError(int errnoValue) {
    if (errnoValue == 0)
        return 0;
    // Checked apart from the table for systems where EWOULDBLOCK and EAGAIN differ.
    if (errnoValue == EWOULDBLOCK)
        return wsa::kWouldBlock;
    for (const auto& entry : kWinSockCodes)
        if (entry.errnoValue == errnoValue)
            return entry.code;
    return 10107;  // a system call that failed, for everything Windows has no number for
}

std::string WinSockErrorText(int code) {
    // 11001 has no errno in the table, so its words are fixed here.
    if (code == wsa::kHostNotFound)
        return "Name or service not known";
    for (const auto& entry : kWinSockCodes) {
        if (entry.code == code) {
            char buffer[256];
            // The GNU strerror_r, whose returned pointer may be the buffer or a static text.
            return strerror_r(entry.errnoValue, buffer, sizeof buffer);
        }
    }
    // Every other code, including 10107 from an unmapped errno, comes out as "System error 10107".
    return "System error " + std::to_string(code);
}

// Each round checks cancel first, then the deadline, so a deadline already past returns kTimedOut
// without polling. With 120 ms left it polls for 50, 50 and then 20 ms. A poll that timed out or
// was interrupted simply loops.
int WaitReady(int fd, short events, std::uint64_t deadline, const std::atomic<bool>* cancel) {
    for (;;) {
        if (cancel != nullptr && cancel->load())
            return net::kCancelled;
        const std::uint64_t now = Clock().MonotonicMs();
        if (now >= deadline)
            return net::kTimedOut;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(std::min(deadline - now, kSliceMs)));
        if (ready > 0)
            return net::kOk;
        if (ready < 0 && errno != EINTR)
            return net::kConnectionLost;
    }
}

namespace {

// A connected socket to one address, or the reason there is none.
int ConnectTo(const addrinfo& address, std::uint64_t deadline, const std::atomic<bool>* cancel, Socket& connected) {
    // The attempt lives in a local socket, so any failure closes it on return and leaves connected
    // untouched.
    Socket candidate;
    if (!candidate.Open(address.ai_family, address.ai_socktype))
        return net::kConnectFailed;
    // A failed connect leaves its reason in errno for the caller's words.
    const int started = candidate.StartConnect(address.ai_addr, address.ai_addrlen);
    if (started != 0) {
        if (started != EINPROGRESS) {
            errno = started;
            return net::kConnectFailed;
        }
        if (const int status = WaitReady(candidate.Fd(), POLLOUT, deadline, cancel); status != net::kOk)
            return status == net::kTimedOut || status == net::kCancelled ? status : net::kConnectFailed;
        // Writability only says the connect finished; SO_ERROR says whether it succeeded.
        if (const int error = candidate.PendingError(); error != 0) {
            errno = error;
            return net::kConnectFailed;
        }
    }
    connected = std::move(candidate);
    return net::kOk;
}

} // namespace

int ConnectStream(const std::string& host, std::uint16_t port, std::uint64_t deadline, Socket& connected,
                  const std::atomic<bool>* cancel) {
    // Empty to start; the lookup fills it, and freeaddrinfo frees the list when it goes out of
    // scope.
    AddressList addresses(nullptr, &freeaddrinfo);
    if (const int status = LookUpHost(host, port, AF_UNSPEC, SOCK_STREAM, deadline, addresses, cancel);
        status != net::kOk)
        return status;
    // Stands as the answer when the lookup gives no address at all.
    int status = net::kConnectFailed;
    // All addresses share one deadline, so a timeout or cancel ends the search; a plain failure
    // moves on to the next address, and the last one's status is returned.
    for (const addrinfo* address = addresses.get();
         address != nullptr && status != net::kTimedOut && status != net::kCancelled; address = address->ai_next) {
        status = ConnectTo(*address, deadline, cancel, connected);
        if (status == net::kOk)
            break;
    }
    return status;
}

} // namespace platform
