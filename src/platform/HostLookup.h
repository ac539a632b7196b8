#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <netdb.h>
#include <string>

namespace platform {

using AddressList = std::unique_ptr<addrinfo, decltype(&freeaddrinfo)>;

// getaddrinfo cannot be told to give up, so every lookup runs on a thread of its own that its
// caller may leave behind. done runs on that thread with the answer (null when the name did not
// resolve); whoever hands it in must make it safe to run after the caller stopped waiting.
// False when no thread could be started (done never runs then).
bool StartHostLookup(const std::string& host, const std::string& service, int family, int socketType,
                     std::function<void(AddressList)> done);

// A lookup waited for until deadline on platform::Clock(), or until cancel is set; a lookup that
// outlives its wait is abandoned and its answer freed when it comes. net::kOk, net::kLookupFailed,
// net::kTimedOut or net::kCancelled.
int LookUpHost(const std::string& host, std::uint16_t port, int family, int socketType, std::uint64_t deadline,
               AddressList& addresses, const std::atomic<bool>* cancel = nullptr);

} // namespace platform
