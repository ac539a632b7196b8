#pragma once
#include <string>

namespace platform {

class File;

// Linux has no share modes; a lease tells instead whether other descriptors hold a file open.
// The lease is taken on a descriptor of its own and released at once, so nothing is kept.
enum class LeaseKind {
    DenyWrite,  // "others may read but not write": no descriptor may hold the file for writing
    Exclusive,  // "shared with nobody": no other descriptor may hold the file at all
};

enum class LeaseState {
    Free,        // an open with that share mode would succeed (also where leases are unsupported)
    InUse,       // another descriptor holds the file in a way the share mode refuses
    Unavailable, // missing, a symbolic link, not a regular file, or not openable at all
};

// Every descriptor on the file counts, this process's own included: the kernel counts openers per
// file, not per process. So a caller probes before it opens the file itself.
LeaseState LeaseProbe(const std::string& nativePath, LeaseKind kind);
// The same probe on a regular file the caller opened itself, saving a second open: read-only (and
// non-blocking) for DenyWrite, as a read lease demands; its own descriptor is then the only one
// allowed.
LeaseState LeaseProbe(const File& file, LeaseKind kind);

} // namespace platform
