/*
 * Resolves host names on detached threads so that a caller can stop waiting on getaddrinfo, which
 * cannot be interrupted. StartHostLookup copies its arguments into a new thread, calls getaddrinfo
 * there and passes the result, or null on failure, to done. LookUpHost shares an Answer block with
 * that callback: the callback fills it under the mutex and signals, while the caller waits in
 * slices until the deadline or until cancel is set. The block is held by a shared pointer, so a
 * callback that arrives after LookUpHost returned still has somewhere to write, and the late
 * answer is freed with it.
 */
#include "platform/HostLookup.h"

#include "platform/Clock.h"
#include "platform/Socket.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {
// Waits are cut into slices so that a clock other than the wall's decides when they end.
constexpr std::uint64_t kSliceMs = 50;
} // namespace

bool StartHostLookup(const std::string& host, const std::string& service, int family, int socketType,
                     std::function<void(AddressList)> done) {
    try {
        // Everything is captured by value because the thread can outlive this call and the
        // caller's strings.
        std::thread([host, service, family, socketType, done = std::move(done)] {
            addrinfo hints{};
            hints.ai_family = family;
            hints.ai_socktype = socketType;
            addrinfo* result = nullptr;
            // An empty service is passed as null, so only the host is resolved.
            if (getaddrinfo(host.c_str(), service.empty() ? nullptr : service.c_str(), &hints, &result) != 0)
                result = nullptr;
            done(AddressList(result, &freeaddrinfo));
        }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

int LookUpHost(const std::string& host, std::uint16_t port, int family, int socketType, std::uint64_t deadline,
               AddressList& addresses, const std::atomic<bool>* cancel) {
    if (cancel != nullptr && cancel->load())
        return net::kCancelled;
    struct Answer {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        AddressList result{nullptr, &freeaddrinfo};
    };
    // Shared with the lookup thread: whichever side lets go last frees the answer.
    auto answer = std::make_shared<Answer>();
    // The port is passed as decimal text, for example 443 becomes "443".
    const bool started = StartHostLookup(host, std::to_string(port), family, socketType, [answer](AddressList result) {
        std::lock_guard lock(answer->mutex);
        answer->result = std::move(result);
        answer->finished = true;
        answer->done.notify_all();
    });
    if (!started)
        return net::kLookupFailed;
    std::unique_lock lock(answer->mutex);
    // Looping on finished, rather than on the wait's result, also absorbs spurious wake-ups.
    while (!answer->finished) {
        if (cancel != nullptr && cancel->load())
            return net::kCancelled;
        const std::uint64_t now = Clock().MonotonicMs();
        if (now >= deadline)
            return net::kTimedOut;
        // Each wait is capped at one slice: with deadline 1000 and now 980 it waits 20 ms, and
        // with now 900 it waits 50 ms before checking cancel and the clock again.
        answer->done.wait_for(lock, std::chrono::milliseconds(std::min(deadline - now, kSliceMs)));
    }
    addresses = std::move(answer->result);
    // A null list is what the thread hands over when getaddrinfo failed.
    return addresses ? net::kOk : net::kLookupFailed;
}

} // namespace platform
