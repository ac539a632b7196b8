#pragma once
#include <string>
#include <system_error>

namespace platform {

// What the system says of an errno value ("No such file or directory"), for status lines that
// give the reason of a failure.
inline std::string ErrorText(int errnoValue) { return std::generic_category().message(errnoValue); }

} // namespace platform
