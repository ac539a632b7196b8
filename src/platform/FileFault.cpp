/*
 * Holds one process-wide hook, which ScopedFileFault installs and clears under a mutex.
 * InjectedFault asks the hook whether a file operation should fail, and with which errno. An
 * atomic flag lets the usual case, no hook, return 0 without locking.
 */
#include "platform/FileFault.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace platform {

namespace {
std::atomic<bool> g_hookSet{false};
std::mutex g_hookMutex;
FileFaultHook g_hook;
} // namespace

ScopedFileFault::ScopedFileFault(FileFaultHook hook) {
    std::lock_guard lock(g_hookMutex);
    g_hook = std::move(hook);
    g_hookSet = true;
}

ScopedFileFault::~ScopedFileFault() {
    std::lock_guard lock(g_hookMutex);
    g_hookSet = false;
    g_hook = nullptr;
}

int InjectedFault(FileOp op, const std::string& nativePath) {
    if (!g_hookSet.load(std::memory_order_acquire))
        return 0;
    std::lock_guard lock(g_hookMutex);
    int err = g_hook ? g_hook(op, nativePath) : 0;
    if (err != 0)
        errno = err;
    return err;
}

} // namespace platform
