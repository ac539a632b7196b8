#pragma once
#include <string>

namespace platform {

// The station's own temporary folder: made with mkdtemp under $TMPDIR (else /tmp) at its first
// use, readable by nobody else. Its path ends in '/'; empty when it could not be made.
const std::string& StationTempFolder();

// Creates nativePath for a temporary file: exclusively, 0600, never through a symbolic link.
// It is removed at exit unless RemoveStationTempFile or KeepStationTempFile came first. False
// with errno (EEXIST for a name in use) when it could not be made.
bool CreateStationTempFile(const std::string& nativePath);
void RemoveStationTempFile(const std::string& nativePath);
// The file outlives the run (a copy that still holds the only version of something); the folder
// then stays with it.
void KeepStationTempFile(const std::string& nativePath);

} // namespace platform
