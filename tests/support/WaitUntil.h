#pragma once
#include <chrono>
#include <functional>

namespace testsupport {

// How long a wait may take before it counts as a fault: generous, since the product's own pace
// and a loaded machine decide how soon a condition holds.
inline constexpr std::chrono::milliseconds kWaitLimit{20000};

// Polls `condition` until it holds or `timeout` has passed; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kWaitLimit);

// Runs `work` on a thread of its own and waits for it to end; false when it is still running after
// `timeout`. That thread is then left running, so `work` must own everything it touches.
bool EndsWithin(std::function<void()> work, std::chrono::milliseconds timeout = kWaitLimit);

} // namespace testsupport
