#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/types.h>

namespace platform {

// What a network call of the socket layer came to; the SMTP client hands these on as they are.
namespace net {
constexpr int kOk = 1;
constexpr int kLookupFailed = -1;
constexpr int kConnectFailed = -2;
constexpr int kTimedOut = -3;
constexpr int kConnectionLost = -4;
constexpr int kTlsFailed = -5;  // handshake, or a certificate the system does not trust
constexpr int kCancelled = -8;  // the caller's cancel flag was set (after the SMTP client's own codes)
} // namespace net

// A non-blocking, close-on-exec socket descriptor, closed with the object. Sends never raise
// SIGPIPE. Send and Receive answer the bytes moved (Receive 0 at the peer's close) or -1 with
// errno set; EAGAIN means nothing could be moved now.
class Socket {
public:
    Socket() = default;
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // type is SOCK_STREAM or SOCK_DGRAM; false with errno set when the system gave none.
    bool Open(int family, int type);
    bool IsValid() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    void Close();
    // Both directions shut down first, so the peer learns at once whatever else holds the socket.
    void ShutdownAndClose();

    // 0 when connected at once, EINPROGRESS while the connect goes on, else the errno of the failure.
    int StartConnect(const sockaddr* address, socklen_t length);
    // The errno a finished non-blocking connect ended with (0: connected).
    int PendingError() const;

    ssize_t Send(const void* data, std::size_t count);
    ssize_t Receive(void* buffer, std::size_t count);
    // One datagram to `to`, for a datagram socket that is not connected.
    ssize_t SendTo(const void* data, std::size_t count, const sockaddr* to, socklen_t length);

    // Our end's address, or a zeroed one with family AF_UNSPEC.
    sockaddr_storage LocalAddress() const;
    // The connected peer's address, or a zeroed one with family AF_UNSPEC.
    sockaddr_storage PeerAddress() const;

private:
    int m_fd = -1;
};

// Waits until fd shows one of events (or an error, or a hang-up: the call that follows reports
// it). Waits are cut into slices so that platform::Clock() decides when they end, and so that a
// cancel flag set from another thread ends them within a slice (net::kCancelled).
int WaitReady(int fd, short events, std::uint64_t deadline, const std::atomic<bool>* cancel = nullptr);

// Looks the host up, connects a stream socket to the first of its addresses that answers and
// hands it over in connected; every wait ends at deadline on platform::Clock(), or when cancel is set.
// net::kConnectFailed leaves the last address's reason in errno.
int ConnectStream(const std::string& host, std::uint16_t port, std::uint64_t deadline, Socket& connected,
                  const std::atomic<bool>* cancel = nullptr);

// A host text in the dotted form an IPv4 address may take ("127.0.0.1", also "127.1").
bool ParseDottedAddress(const std::string& text, in_addr& address);

// Windows Sockets' numbers for what a socket call ran into, as texts print them: WinSockError
// turns an errno value into one (ECONNREFUSED 10061, ECONNRESET 10054, ETIMEDOUT 10060, ...).
namespace wsa {
constexpr int kWouldBlock = 10035;
constexpr int kNotSocket = 10038;
constexpr int kConnectionAborted = 10053;
constexpr int kConnectionReset = 10054;
constexpr int kTimedOut = 10060;
constexpr int kConnectionRefused = 10061;
constexpr int kHostNotFound = 11001;
} // namespace wsa
int WinSockError(int errnoValue);
// The system's words for such a code ("Connection refused" for 10061).
std::string WinSockErrorText(int code);

} // namespace platform
