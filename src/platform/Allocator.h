#pragma once

namespace platform {

// The allocator keeps a couple of arenas for the whole process instead of one for each thread
// that allocates (glibc makes up to eight per processor, each holding on to what it freed), so the
// station's memory does not grow with its threads. Call it first in main, before any thread.
void CapAllocatorArenas();

} // namespace platform
