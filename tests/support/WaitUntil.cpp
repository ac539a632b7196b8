/*
 * Polling helpers. WaitUntil checks a condition with pauses that double from 1 ms up to 20 ms
 * until a deadline. EndsWithin runs work on its own thread and uses WaitUntil to wait for it to
 * finish.
 */
#include "support/WaitUntil.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

namespace testsupport {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    // Quick conditions are seen at once; slow ones are not asked a thousand times a second.
    constexpr std::chrono::milliseconds kLongestPause{20};
    const auto deadline = Clock::now() + timeout;
    std::chrono::milliseconds pause{1};
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero timeout; pauses run 1, 2, 4, 8, 16, 20, 20 ms.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
    return true;
}

bool EndsWithin(std::function<void()> work, std::chrono::milliseconds timeout) {
    // The flag is shared so a detached thread still owns it after this function returns.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread worker([work = std::move(work), ended] {
        work();
        *ended = true;
    });
    const bool inTime = WaitUntil([&] { return ended->load(); }, timeout);
    // A running thread is detached because destroying a joinable std::thread would end the
    // program.
    if (inTime)
        worker.join();
    else
        worker.detach();
    return inTime;
}

} // namespace testsupport
