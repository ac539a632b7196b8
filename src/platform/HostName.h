#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The computer's name (gethostname), or nothing when it cannot be read.
std::optional<std::string> HostName();

// This process's identifier, as outside supervisors know it.
std::uint32_t CurrentProcessId();

} // namespace platform
