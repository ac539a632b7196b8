#pragma once
// A stand-in download helper: a shell script that writes the arguments it was started with, its
// own name first, one a line, to "call.PID" beside itself, then ends, or, when told to hold, waits
// until a file "release" appears there.
#include <string>
#include <vector>

namespace testsupport {

void WriteDownloadRecorder(const std::string& scriptPath, bool hold);
// The argument lists of every start recorded in `folder` (ending in '/'), sorted.
std::vector<std::vector<std::string>> RecordedDownloads(const std::string& folder);
void ReleaseDownloads(const std::string& folder);

} // namespace testsupport
