#include "access/FtpLock.h"

std::unique_lock<std::recursive_mutex> LockFtp() {
    static std::recursive_mutex lock;
    return std::unique_lock(lock);
}
