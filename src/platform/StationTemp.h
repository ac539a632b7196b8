#pragma once
#include <string>
#include <vector>

namespace platform {

// The station's own temporary folder: made with mkdtemp under StationTempBase() at its first use,
// readable by nobody else, and held with an exclusive flock on the folder itself for as long as
// the station lives; that lock tells a living station's folder from a dead one's. Its path ends
// in '/'; empty when it could not be made.
std::string StationTempFolder();

// The folder made again, with its lock, when it is no longer there (its path changes) or could
// not be made before: its path, empty when it still cannot be made. Each time it is made again one
// line for the operator waits in TakeStationTempLines.
std::string RemakeStationTempFolder();
std::vector<std::string> TakeStationTempLines();

// Empty when a folder can be made in StationTempBase(); else the status line that names the base
// folder and why. Makes no folder of the station's own; after a problem, the folder made at a
// later use gets its line in TakeStationTempLines.
std::string StationTempProblem();

// $TMPDIR, else /tmp, ending in '/'.
std::string StationTempBase();

// The name a folder holding copies kept for the operator carries: its folder is never swept.
inline constexpr const char* kKeptCopiesMarker = "KEPT";

// Removes the temporary folders that stations killed before they could clean up left in base:
// our own user's "halvor32-XXXXXX" folders that no living process holds locked, with the files
// in them; a folder with kept copies stays. How many went.
int RemoveDeadStationTempFolders(const std::string& base = StationTempBase());

// Creates nativePath for a temporary file: exclusively, 0600, never through a symbolic link.
// It is removed at exit unless RemoveStationTempFile or KeepStationTempFile came first. False
// with errno (EEXIST for a name in use) when it could not be made.
bool CreateStationTempFile(const std::string& nativePath);
void RemoveStationTempFile(const std::string& nativePath);
// The file outlives the run (a copy that still holds the only version of something); the folder
// then stays with it, marked so that no later start sweeps it away.
void KeepStationTempFile(const std::string& nativePath);

} // namespace platform
