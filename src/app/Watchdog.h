#pragma once
#include <cstdint>

// The outside watchdog library "Vantrel": a timer that the station opens at start-up and keeps
// re-arming while capture is healthy; when the re-arming stops, the watchdog acts on its own.

using WatchdogOpenTimerFn = std::uint32_t (*)(std::uint32_t processId, const char* name);
using WatchdogSetTimerFn = std::uint32_t (*)(std::uint32_t timer, std::uint32_t timeoutSeconds);
using WatchdogCloseTimerFn = std::uint32_t (*)(std::uint32_t timer);
// The library must offer its two process functions; the station never calls them.
using WatchdogProcessFn = void (*)();

// Set together when the library offers all five functions, else all null.
extern WatchdogOpenTimerFn g_pfnWatchdogOpenTimer;
extern WatchdogSetTimerFn g_pfnWatchdogSetTimer;
extern WatchdogCloseTimerFn g_pfnWatchdogCloseTimer;
extern WatchdogProcessFn g_pfnWatchdogCreateProcess;
extern WatchdogProcessFn g_pfnWatchdogTerminateProcess;

// Loads the base folder's "Vantrel.so"; true when it loaded and has all five functions.
bool LoadWatchdogLibrary();

// Pass their arguments to the library unchanged; with NOTIFY_SOCKET set the service manager
// hears of the open, each re-arm and the close too. Results other than the timer are ignored.
std::uint32_t WatchdogOpenTimer(std::uint32_t processId, const char* name);
void WatchdogSetTimer(std::uint32_t timer, std::uint32_t timeoutSeconds);
void WatchdogCloseTimer(std::uint32_t timer);
