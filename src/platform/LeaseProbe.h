#pragma once
#include <string>
#include <string_view>

namespace platform {

class File;
struct FileInfo;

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
// allowed. When Free the lease stays until the file is closed, as the share mode would: another
// program's open that the mode refuses waits until then.
LeaseState LeaseProbe(const File& file, LeaseKind kind);

// Writes bytes as the whole file at nativePath, made 0600 when missing and never through a
// symbolic link, the way a file opened "shared with nobody" is written: not at all while another
// descriptor holds it (InUse). Free when written, with the file as written in *written when
// given (one more system call); Unavailable when it could not be opened or written.
LeaseState WriteUnshared(const std::string& nativePath, std::string_view bytes, FileInfo* written);

} // namespace platform
