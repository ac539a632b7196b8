#pragma once
#include <string>

namespace platform {

// Sends one state line ("READY=1", "WATCHDOG=1", "STOPPING=1") to the service manager's socket
// that NOTIFY_SOCKET names: a path, or "@name" for an abstract socket. Never waits: a full queue
// loses the line. False when the variable is unset or unusable, or the send fails.
bool SystemdNotify(const std::string& state);

} // namespace platform
