/*
 * Binds a datagram socket on the loopback address to port 0, so the system picks the port, and
 * reads the number back with getsockname. Receive waits with poll and hands back one datagram.
 */
#include "support/UdpReceiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

UdpReceiver::UdpReceiver() {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // A constructor that throws gets no destructor call, so the socket is closed here.
        if (m_fd >= 0)
            close(m_fd);
        throw std::runtime_error("no UDP socket on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
}

UdpReceiver::~UdpReceiver() { close(m_fd); }

std::optional<std::string> UdpReceiver::Receive(int timeoutMs) {
    pollfd entry{m_fd, POLLIN, 0};
    if (poll(&entry, 1, timeoutMs) != 1)
        return std::nullopt;
    // 65536 bytes holds any UDP datagram, so none is cut short. An empty datagram gives an empty
    // string, not nullopt.
    std::vector<char> buffer(65536);
    const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n < 0)
        return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

} // namespace testsupport
