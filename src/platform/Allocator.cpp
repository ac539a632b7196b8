#include "platform/Allocator.h"

#include <malloc.h>

namespace platform {

void CapAllocatorArenas() {
    // The main arena and one that every other thread shares: the threads allocate little and
    // rarely at once.
    constexpr int kArenas = 2;
    mallopt(M_ARENA_MAX, kArenas);
}

} // namespace platform
