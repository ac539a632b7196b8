#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class CHalvor32Dlg;

// The application object: the command-line words and the running main dialog.
class CHalvor32App {
public:
    // Clears the four words, then sets those found among arguments 1 to 9, ignoring case.
    void ReadCommandLine(int argc, const char* const* argv);

    // Runs the station: reads the words, starts the main dialog and, unless start-up ended it,
    // hands it to runModal (the view's loop) until it ends. 0 after a normal close, 1 when
    // start-up ended the dialog (no marker, Exit in the lock wait, a fatal store).
    int InitInstance(int argc, const char* const* argv, CHalvor32Dlg& mainDlg,
                     const std::function<void(CHalvor32Dlg&)>& runModal);

    CHalvor32Dlg* m_pMainDlg = nullptr;
    std::time_t m_tStart = 0;
    std::uint8_t m_bNoSplash = 0;
    std::uint8_t m_bEasyExit = 0;
    std::uint8_t m_bNoLockWait = 0;
    std::uint8_t m_bDeleteOneInUse = 0;
};

extern CHalvor32App g_theApp;

// The usage of the station's programs (halvor32, halvor32-headless): the command-line words, and
// where the station looks for its settings.
std::string StationUsage(const char* program, bool window);
