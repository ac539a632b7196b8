#include "app/Halvor32App.h"

#include "app/Halvor32Dlg.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"

CHalvor32App g_theApp;

void CHalvor32App::ReadCommandLine(int argc, const char* const* argv) {
    m_bNoSplash = 0;
    m_bEasyExit = 0;
    m_bNoLockWait = 0;
    m_bDeleteOneInUse = 0;
    constexpr int kLastWordArgument = 9;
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
    const bool endedByStartup = mainDlg.IsEnded();
    if (!endedByStartup)
        runModal(mainDlg);
    m_pMainDlg = nullptr;
    return endedByStartup ? 1 : 0;
}
