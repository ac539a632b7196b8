/*
 * Turns the station's command-line words into flags on the global application object and runs the
 * main dialog. InitInstance reads the words, records the dialog and the start time, and runs
 * OnInitDialog. It hands the dialog to the view's loop only when start-up has not already ended
 * it. StationUsage builds the help text for either program.
 */
#include "app/Halvor32App.h"

#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

CHalvor32App g_theApp;

void CHalvor32App::ReadCommandLine(int argc, const char* const* argv) {
    // All four flags are cleared first, so a second call reflects only its own arguments.
    m_bNoSplash = 0;
    m_bEasyExit = 0;
    m_bNoLockWait = 0;
    m_bDeleteOneInUse = 0;
    constexpr int kLastWordArgument = 9;
    // A null entry stops the scan early, and unknown words are skipped silently. With argc 12,
    // arguments 10 and 11 are never read.
    for (int i = 1; i <= kLastWordArgument && i < argc && argv[i] != nullptr; ++i) {
        const std::string word = argv[i];
        if (platform::EqualsNoCase(word, "EasyExit"))
            m_bEasyExit = 1;
        else if (platform::EqualsNoCase(word, "NoLockWait"))
            m_bNoLockWait = 1;
        else if (platform::EqualsNoCase(word, "DeleteOneInUse"))
            m_bDeleteOneInUse = 1;
        else if (platform::EqualsNoCase(word, "NoSplash"))
            m_bNoSplash = 1;
    }
}

int CHalvor32App::InitInstance(int argc, const char* const* argv, CHalvor32Dlg& mainDlg,
                               const std::function<void(CHalvor32Dlg&)>& runModal) {
    ReadCommandLine(argc, argv);
    m_pMainDlg = &mainDlg;
    m_tStart = platform::Clock().Now();
    mainDlg.OnInitDialog();
    // This is read before runModal, so the return value tells whether start-up itself ended the
    // dialog, not how the loop ended.
    const bool endedByStartup = mainDlg.IsEnded();
    if (!endedByStartup)
        runModal(mainDlg);
    // Cleared so that g_theApp no longer points at the caller's dialog once this call returns.
    m_pMainDlg = nullptr;
    return endedByStartup ? 1 : 0;
}

std::string StationUsage(const char* program, bool window) {
    const std::string name = program;
    std::string usage = "usage: " + name + " [EasyExit] [NoLockWait] [DeleteOneInUse] [NoSplash]\n"
                        "       " + name + " --help | --version\n\n";
    usage += window ? "The wire-capture station with its operator window.\n"
                    : "The wire-capture station for servers: status lines on standard output, message boxes\n"
                      "and the lock countdown on standard error; SIGTERM, SIGINT and SIGHUP close it.\n";
    usage += "It runs in its base folder, the current directory, which holds HALVFEED/HALVFEED.INI (the\n"
             "settings), HALVFEED/LOG/ (the daily logs) and the marker $inuse.dat. The words, in any case:\n"
             "  EasyExit        close without the exit password\n"
             "  NoLockWait      capture at once when $inuse.dat says a station runs here, without the\n"
             "                  60-second countdown (a station that was killed leaves the mark behind)\n"
             "  DeleteOneInUse  neither test nor set the mark of $inuse.dat\n"
             "  NoSplash        no three-second splash at the start\n"
             "  --help          this text\n"
             "  --version       the version\n";
    return usage;
}
