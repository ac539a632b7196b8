#pragma once
// A datagram socket standing in for the service manager that NOTIFY_SOCKET names: a path, or
// "@name" for an abstract one.
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

class NotifyListener {
public:
    explicit NotifyListener(const std::string& name) : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (name.empty() || name.size() >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.data(), name.size());
        const bool abstract = name.front() == '@';
        if (abstract)
            address.sun_path[0] = '\0';
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));
        bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    }
    ~NotifyListener() { ::close(m_fd); }
    NotifyListener(const NotifyListener&) = delete;
    NotifyListener& operator=(const NotifyListener&) = delete;

    // Every datagram that has arrived since the last call, oldest first.
    std::vector<std::string> Received() const {
        std::vector<std::string> messages;
        char buffer[512];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT)) >= 0)
            messages.emplace_back(buffer, static_cast<std::size_t>(n));
        return messages;
    }

    bool bound = false;

private:
    int m_fd;
};

} // namespace testsupport
