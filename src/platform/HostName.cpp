/*
 * Reads the host name and the process id from the operating system.
 */
#include "platform/HostName.h"

#include <unistd.h>

namespace platform {

std::optional<std::string> HostName() {
    char name[256] = {};
    // Passing one byte less than the buffer keeps its final zero, so a truncated name still ends
    // in a terminator.
    if (::gethostname(name, sizeof name - 1) != 0)
        return std::nullopt;
    return std::string(name);
}

std::uint32_t CurrentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

} // namespace platform
