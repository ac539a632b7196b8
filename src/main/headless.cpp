// halvor32-headless [EasyExit] [NoLockWait] [DeleteOneInUse] [NoSplash]: the station for servers,
// run in its base folder. Status lines also go to standard output, message boxes and the lock
// countdown to standard error. SIGTERM, SIGINT and SIGHUP close it; inside the lock countdown
// they choose Exit. --help and --version answer before anything is made.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/HeadlessView.h"
#include "foundation/ProgramOptions.h"
#include "platform/Allocator.h"
#include "platform/SignalWatch.h"
#include "platform/SystemdNotify.h"
#include "platform/TickLoop.h"

#include <cstdio>

int main(int argc, char** argv) {
    platform::CapAllocatorArenas();
    constexpr const char* kProgram = "halvor32-headless";
    if (const int code = AnswerProgramOptions(argc, argv, kProgram, StationUsage(kProgram, false)); code >= 0)
        return code;
    // Before any thread starts: the serial readers inherit the blocked signals.
    platform::SignalWatch signals;
    if (!signals.IsValid()) {
        std::fputs("halvor32-headless: cannot watch SIGTERM, SIGINT and SIGHUP\n", stderr);
        return 1;
    }
    app::HeadlessView view(&signals);
    CHalvor32Dlg dlg(view);
    view.AttachStatusRing(dlg.m_StatusLines, &dlg.m_nLastStatusLine);

    // Under systemd (Type=notify): ready once the station captures, alive while its tick runs.
    platform::SystemdNotifier serviceManager;
    bool loopFailed = false;
    const int result = g_theApp.InitInstance(argc, argv, dlg, [&](CHalvor32Dlg& mainDlg) {
        serviceManager.Ready();
        loopFailed = !platform::RunTickLoop(
            signals, CHalvor32Dlg::kTimerPeriodMs,
            [&] {
                mainDlg.OnTimer(CHalvor32Dlg::kCaptureTimer);
                serviceManager.Tick();
            },
            [&](int /*signalNumber*/) {
                serviceManager.Stopping();
                mainDlg.CloseDown();
            },
            [&] { return mainDlg.IsEnded(); });
        serviceManager.Stopping();
        if (loopFailed) {
            std::fputs("halvor32-headless: cannot run the 250 ms timer\n", stderr);
            mainDlg.CloseDown();
        }
    });
    return loopFailed ? 1 : result;
}
