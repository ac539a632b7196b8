#pragma once

namespace app::lock_dialog {

// The start-up found the base folder's in-use marker taken: the lock dialog counts down, then the
// station captures anyway unless the operator chose Exit.
inline constexpr const char* kCaption = "WARNING! FILE LOCK DETECTED";
inline constexpr const char* kText =
    "Halvor32 has detected the lock to prevent multiple instances of Halvor32 from running "
    "simultaneously. You can exit, or Halvor32 will continue normal capturing in :";

} // namespace app::lock_dialog
