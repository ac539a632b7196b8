#pragma once
#include <optional>
#include <string>

// The single-instance marker "$inuse.dat" in the base folder: its read-only attribute (no write
// bit at all) says that a copy of the station runs there. The file itself is never deleted.

// The marker's path text for a base folder that ends in '\'.
std::string InUseMarkerPath(const std::string& baseDir);

// Whether the marker is read-only, after creating it (empty) when it was missing; nothing when it
// can be neither found nor created.
std::optional<bool> FindOrCreateInUseMarker(const std::string& markerPath);

// Sets or clears the read-only attribute, keeping the file's other mode bits and its times.
// A failure goes unnoticed: the marker only warns a second copy. Marking writes this process's
// id and the computer's name into the marker first ("1234 newsroom1"), so that a second copy can
// name the station that holds the store, and tell one that no longer runs.
void MarkInUse(const std::string& markerPath);
// The process id the marker holds, or 0 when it holds none.
long InUseMarkerProcessId(const std::string& markerPath);
// The process id the marker holds when that process no longer runs on this computer. A marker
// without the computer's name (as older stations wrote it), or with another computer's, tells
// nothing of the kind.
std::optional<long> InUseMarkerHolderGone(const std::string& markerPath);
void ReleaseInUseMarker(const std::string& baseDir);
