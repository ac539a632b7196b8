#pragma once
#include <cstdint>
#include <ctime>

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

// Pass their arguments to the library unchanged. Results other than the timer are ignored. (The
// service manager hears from the headless program itself, library or none.)
std::uint32_t WatchdogOpenTimer(std::uint32_t processId, const char* name);
void WatchdogSetTimer(std::uint32_t timer, std::uint32_t timeoutSeconds);
void WatchdogCloseTimer(std::uint32_t timer);

// The station's side of the watchdog: [KickOff] and the timer it keeps re-arming.
class CWatchdogClient {
public:
    // Start-up with a delay and a time-out: load the library, open the timer, start the health
    // times at now.
    void StartWatchdog(std::time_t now);
    // Timer 1: re-arm once the delay has passed, while stories (the last complete read at
    // lastRead) and serial text files keep coming.
    void KickWatchdog(std::time_t lastRead);
    // Exit: close the timer that start-up opened.
    void CloseWatchdog();

    bool m_bWatchdogLoaded = false;
    int m_nKickDelay = 0;
    int m_nKickTimeout = 300;
    int m_nStoryTimeout = 0;
    int m_nTxt2ComTimeout = 0;
    std::time_t m_tLastKick = 0;
    std::time_t m_tLastTxt2Com = 0;
    std::uint32_t m_hWatchdogTimer = 0;  // what the library's open returned
    bool m_bWatchdogTimerOpen = false;   // from the open at start-up until the close at exit
};
