#pragma once
#include <string>

namespace platform {

// A folder-listing pattern as the station's home system reads one: '*' stands for any run of
// characters, '?' for one, everything else for itself ignoring ASCII case; "*.*" matches every
// name, also one without a dot.
bool MatchesWildcard(const std::string& name, const std::string& pattern);

} // namespace platform
