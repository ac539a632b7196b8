#include "platform/SystemdNotify.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

bool SystemdNotify(const std::string& state) {
    const char* variable = std::getenv("NOTIFY_SOCKET");
    if (variable == nullptr)
        return false;
    const std::string name = variable;
    if (name.size() < 2 || (name.front() != '/' && name.front() != '@'))
        return false;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path needs its terminating zero; an abstract name starts with one and has none.
    const bool abstract = name.front() == '@';
    if (name.size() + (abstract ? 0 : 1) > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    if (abstract)
        address.sun_path[0] = '\0';
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 0 : 1));

    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), length);
    ::close(fd);
    return sent == static_cast<ssize_t>(state.size());
}

} // namespace platform
