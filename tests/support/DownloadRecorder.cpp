/*
 * Writes the recording shell script and reads back what its runs left behind. Each run writes to
 * call.PID.tmp and then renames it to call.PID, so RecordedDownloads, which skips names containing
 * ".tmp", never reads a half-written record. ReleaseDownloads creates the file that holding
 * scripts poll for.
 */
#include "support/DownloadRecorder.h"

#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <algorithm>
#include <sys/stat.h>

namespace testsupport {

void WriteDownloadRecorder(const std::string& scriptPath, bool hold) {
    std::string script = "#!/bin/sh\n"
                         "dir=$(dirname \"$0\")\n"
                         "printf '%s\\n' \"$0\" \"$@\" > \"$dir/call.$$.tmp\" && mv \"$dir/call.$$.tmp\" \"$dir/call.$$\"\n";
    if (hold)
        script += "while [ ! -e \"$dir/release\" ]; do sleep 0.02; done\n";
    WriteFileBytes(scriptPath, script);
    // The script must be executable so it can be started directly.
    chmod(scriptPath.c_str(), 0755);
}

std::vector<std::vector<std::string>> RecordedDownloads(const std::string& folder) {
    std::vector<std::vector<std::string>> calls;
    for (const std::string& name : platform::ListDirectory(folder)) {
        if (name.rfind("call.", 0) != 0 || name.find(".tmp") != std::string::npos)
            continue;
        const std::string text = ReadFileBytes(folder + name);
        std::vector<std::string> args;
        // Splits the text at each newline; the final newline ends the loop without adding an empty
        // argument.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            args.push_back(text.substr(at, end - at));
            at = end == std::string::npos ? text.size() : end + 1;
        }
        calls.push_back(std::move(args));
    }
    // Sorting gives a fixed order, whatever the directory listing or the process ids.
    std::sort(calls.begin(), calls.end());
    return calls;
}

void ReleaseDownloads(const std::string& folder) { WriteFileBytes(folder + "release", ""); }

} // namespace testsupport
