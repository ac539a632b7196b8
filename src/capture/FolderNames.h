#pragma once
#include <string>

// The watched folders' names that are never taken: the station's own files, audio beside the
// stories and, with "Filter Limit Extensions", everything but ".txt" and ".anpa".
bool IsSkippedFolderName(const std::string& name, bool filterLimitExtensions);
