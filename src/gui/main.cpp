// halvor32 [EasyExit] [NoLockWait] [DeleteOneInUse] [NoSplash]: the station with its operator
// window, run in its base folder. SIGTERM, SIGINT and SIGHUP close it in order without the exit
// password (a system shutdown); inside the lock countdown they choose Exit.
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "foundation/ProgramOptions.h"
#include "gui/MainWindow.h"
#include "platform/Allocator.h"
#include "platform/SignalWatch.h"

#include <QApplication>
#include <QSocketNotifier>

#include <clocale>
#include <cstdio>

int main(int argc, char** argv) {
    platform::CapAllocatorArenas();
    constexpr const char* kProgram = "halvor32";
    // Before a display is needed or anything made.
    if (const int code = AnswerHelpOrVersion(argc, argv, kProgram, StationUsage(kProgram, true)); code >= 0)
        return code;
    // Before any thread starts, Qt's own included: they inherit the blocked signals.
    platform::SignalWatch signalWatch;
    if (!signalWatch.IsValid()) {
        std::fputs("halvor32: cannot watch SIGTERM, SIGINT and SIGHUP\n", stderr);
        return 1;
    }
    QApplication app(argc, argv);
    // Qt took its own options (-platform, ...) out of argv; any other is unknown.
    if (const int code = RefuseUnknownOptions(argc, argv, kProgram, StationUsage(kProgram, true)); code >= 0)
        return code;
    // Qt took the C library's locale from the environment; the station's texts are made in "C".
    std::setlocale(LC_ALL, "C");
    // The window hides into the tray and dialogs come and go; only the logic ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    gui::MainWindow window;
    CHalvor32Dlg dlg(window);
    window.Attach(dlg);

    QSocketNotifier signalNotifier(signalWatch.Fd(), QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &window, [&] {
        if (signalWatch.Wait(0) != 0)
            window.CloseForSignal();
    });

    return g_theApp.InitInstance(argc, argv, dlg, [&](CHalvor32Dlg&) { window.RunModal(); });
}
