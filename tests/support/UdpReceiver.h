#pragma once
#include <optional>
#include <string>

namespace testsupport {

// A UDP socket bound to 127.0.0.1 on a port the system picks, standing in for whatever listens
// to the datagrams.
class UdpReceiver {
public:
    UdpReceiver();  // throws when no socket can be bound
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    int Port() const { return m_port; }
    // The next datagram, whole, or nothing when none came within timeoutMs.
    std::optional<std::string> Receive(int timeoutMs);

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace testsupport
