#pragma once
#include <functional>
#include <string>

namespace platform {

// The file operations a test can make fail. Tests run as root, so permission bits cannot do it.
// List: a folder's names; Look: one name's details (stat).
enum class FileOp { Open, Read, Write, Sync, Remove, Rename, MakeDir, Allocate, List, Look };

// Returns the errno the operation should fail with, or 0 to let it run.
using FileFaultHook = std::function<int(FileOp op, const std::string& nativePath)>;

// Installs a hook for its lifetime; hooks do not nest.
class ScopedFileFault {
public:
    explicit ScopedFileFault(FileFaultHook hook);
    ~ScopedFileFault();
    ScopedFileFault(const ScopedFileFault&) = delete;
    ScopedFileFault& operator=(const ScopedFileFault&) = delete;
};

// 0 when no hook is installed or the hook lets the operation run; sets errno otherwise.
int InjectedFault(FileOp op, const std::string& nativePath);

} // namespace platform
