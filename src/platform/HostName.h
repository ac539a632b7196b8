#pragma once
#include <optional>
#include <string>

namespace platform {

// The computer's name (gethostname), or nothing when it cannot be read.
std::optional<std::string> HostName();

} // namespace platform
