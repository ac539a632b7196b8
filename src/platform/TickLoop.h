#pragma once
#include <functional>

namespace platform {

class SignalWatch;

// The station's modal loop without a window: onTick every periodMs (a timerfd), onSignal for each
// signal the watch reports, until ended() answers true. Ticks missed while one ran are not made
// up, so a slow tick never leads to a burst. False when the timer cannot be had.
bool RunTickLoop(SignalWatch& signals, int periodMs, const std::function<void()>& onTick,
                 const std::function<void(int signalNumber)>& onSignal, const std::function<bool()>& ended);

} // namespace platform
