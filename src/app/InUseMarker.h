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
// A failure goes unnoticed: the marker only warns a second copy.
void MarkInUse(const std::string& markerPath);
void ReleaseInUseMarker(const std::string& baseDir);
