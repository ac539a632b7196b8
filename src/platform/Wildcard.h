#pragma once
#include <string_view>

namespace platform {

// A file name against a Windows wildcard mask: '*' any run of characters, '?' any one, letters
// compared without regard to ASCII case. As on Windows, a mask ending in ".*" also takes names
// without a dot, so "*.*" takes every name.
bool MatchesWildcard(std::string_view name, std::string_view mask);

} // namespace platform
