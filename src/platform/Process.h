#pragma once
#include <string>
#include <vector>

namespace platform {

// Starts the program at `nativePath` as a process of its own with exactly these arguments (args[0]
// is what the program sees as its own name; no shell reads them), in a session of its own so the
// operator's Ctrl-C at the station does not end it. It gets no descriptor of ours but standard
// error; its input and output are /dev/null. Returns its process id, or -1 when it could not start.
int SpawnDetached(const std::string& nativePath, const std::vector<std::string>& args);

// True once the child `pid` has ended (it is reaped then), or when it is no child of ours; never
// waits.
bool ChildHasEnded(int pid);

// Whether a process of this id runs on this machine, another user's too (one that ended but was
// not yet reaped counts as running). False for an id of 0 or below.
bool ProcessRuns(long pid);

} // namespace platform
