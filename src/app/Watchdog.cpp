// The watchdog client: loading the library, opening its timer, the re-arm of each tick, the close.
#include "app/Watchdog.h"

#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"
#include "platform/HostName.h"
#include "platform/NativePath.h"

WatchdogOpenTimerFn g_pfnWatchdogOpenTimer = nullptr;
WatchdogSetTimerFn g_pfnWatchdogSetTimer = nullptr;
WatchdogCloseTimerFn g_pfnWatchdogCloseTimer = nullptr;
WatchdogProcessFn g_pfnWatchdogCreateProcess = nullptr;
WatchdogProcessFn g_pfnWatchdogTerminateProcess = nullptr;

namespace {

constexpr const char* kLibraryName = "Vantrel.so";
constexpr const char* kTimerName = "Dellquist";

} // namespace

bool LoadWatchdogLibrary() {
    // An incomplete library gets no calls at all, so nothing of an earlier load may linger.
    g_pfnWatchdogOpenTimer = nullptr;
    g_pfnWatchdogSetTimer = nullptr;
    g_pfnWatchdogCloseTimer = nullptr;
    g_pfnWatchdogCreateProcess = nullptr;
    g_pfnWatchdogTerminateProcess = nullptr;

    const auto library = platform::DynamicLibrary::Load(platform::ToNativePath(platform::BaseFolder() + kLibraryName));
    if (!library)
        return false;
    const auto open = library->FunctionNamed<WatchdogOpenTimerFn>("Vantrel_OpenTimer");
    const auto set = library->FunctionNamed<WatchdogSetTimerFn>("Vantrel_SetTimer");
    const auto close = library->FunctionNamed<WatchdogCloseTimerFn>("Vantrel_CloseTimer");
    const auto create = library->FunctionNamed<WatchdogProcessFn>("Vantrel_CreateProcess");
    const auto terminate = library->FunctionNamed<WatchdogProcessFn>("Vantrel_TerminateProcess");
    if (!open || !set || !close || !create || !terminate)
        return false;

    g_pfnWatchdogOpenTimer = open;
    g_pfnWatchdogSetTimer = set;
    g_pfnWatchdogCloseTimer = close;
    g_pfnWatchdogCreateProcess = create;
    g_pfnWatchdogTerminateProcess = terminate;
    return true;
}

std::uint32_t WatchdogOpenTimer(std::uint32_t processId, const char* name) {
    if (!g_pfnWatchdogOpenTimer)
        return 0;
    return g_pfnWatchdogOpenTimer(processId, name);
}

void WatchdogSetTimer(std::uint32_t timer, std::uint32_t timeoutSeconds) {
    if (!g_pfnWatchdogSetTimer)
        return;
    g_pfnWatchdogSetTimer(timer, timeoutSeconds);
}

void WatchdogCloseTimer(std::uint32_t timer) {
    if (!g_pfnWatchdogCloseTimer)
        return;
    g_pfnWatchdogCloseTimer(timer);
}

void CWatchdogClient::StartWatchdog(std::time_t now) {
    m_bWatchdogLoaded = LoadWatchdogLibrary();
    // Long ago, so that the first tick re-arms.
    m_tLastKick = platform::MakeLocalTime(2000, 1, 1, 0, 0, 0);
    if (m_bWatchdogLoaded) {
        m_hWatchdogTimer = WatchdogOpenTimer(platform::CurrentProcessId(), kTimerName);
        m_bWatchdogTimerOpen = true;
    }
    m_tLastTxt2Com = now;
}

void CWatchdogClient::KickWatchdog(std::time_t lastRead) {
    if (!m_bWatchdogTimerOpen)
        return;
    const std::time_t now = platform::Clock().Now();
    const std::time_t sinceKick = now - m_tLastKick;
    // A wall clock set back puts the last re-arm in the future; waiting for it to come round
    // again would starve the watchdog, so that counts as due.
    if (sinceKick >= 0 && sinceKick <= m_nKickDelay)
        return;
    if (m_nStoryTimeout != 0 && now - lastRead >= m_nStoryTimeout)
        return;
    if (m_nTxt2ComTimeout != 0 && now - m_tLastTxt2Com >= m_nTxt2ComTimeout)
        return;
    WatchdogSetTimer(m_hWatchdogTimer, static_cast<std::uint32_t>(m_nKickTimeout));
    m_tLastKick = now;
}

void CWatchdogClient::CloseWatchdog() {
    if (!m_bWatchdogTimerOpen)
        return;
    m_bWatchdogTimerOpen = false;
    WatchdogCloseTimer(m_hWatchdogTimer);
}
