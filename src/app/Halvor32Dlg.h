#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "access/MailSender.h"
#include "app/StoryFilter.h"
#include "capture/ComPort.h"
#include "foundation/StatusLog.h"
#include "platform/DialogView.h"
#include "wirefile/WireCounters.h"
#include "wirefile/WireFile.h"

class CWireService;

// The main dialog's logic: status log, start-up, services, story pipeline, timer loop and exit.
// It talks to the operator only through its view, so the Qt window and the headless station
// run the same code.
class CHalvor32Dlg : public CStatusLog {
public:
    static constexpr int kMaxServices = 100;
    static constexpr int kTimerPeriodMs = 250;
    static constexpr int kRawDataLines = 20;
    static constexpr std::size_t kRawDataMaxChars = 30000;  // an edit box's default text limit

    // Dialog results.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    explicit CHalvor32Dlg(platform::IDialogView& view);
    ~CHalvor32Dlg() override;

    platform::IDialogView& View() { return m_View; }
    void MessageBox(const std::string& text, const std::string& caption = "Halvor32");
    // Static 1027, "Time last checked: %s" from the serial inputs.
    void SetLastChecked(const std::string& text);

    // Start-up. Returns TRUE in every path; EndDialog tells whether the dialog ended early.
    bool OnInitDialog();
    // One tick of timer 1.
    void OnTimer(int timerId);
    // The operator's close: the exit warning (unless EasyExit), then the shutdown steps.
    void OnClose();
    // Shutdown from its second step on: a signal, or after the exit warning passed.
    void CloseDown();
    void OnSelchangeServiceList();
    void OnMinimizeToSysTray();
    // IDOK and IDCANCEL are swallowed (Enter and Esc do nothing); true when handled.
    bool OnCommand(int commandId);

    void EndDialog(int result);
    bool IsEnded() const { return m_bEnded; }
    int DialogResult() const { return m_nDialogResult; }
    bool IsTimerRunning() const { return m_bTimerRunning; }

    void ProcessService(CWireService* pService, bool bSelected);
    void PollServices();
    void PollFileServices();
    void SendLoopBackTest();
    void AppendToDataWindow(const std::uint8_t* bytes, int count);

    // Data exchange: controls into members (true) or members into controls (false).
    void UpdateData(bool bSaveAndValidate);

    CWireService* Service(int slot) const { return m_pServices[static_cast<std::size_t>(slot)].get(); }

    // Paths are path texts ('\' separators; the path layer converts them).
    std::string m_strBaseDir;  // ends in '\'
    std::string m_strIniPath;  // "%sHALVFEED\HALVFEED.INI"

    // Start-up values.
    int m_nMaxFifoBuffers = 100;
    std::string m_strWireFile;
    int m_nStoryCount = 2048;
    int m_nFolderDelayTicks = 20;
    int m_nScanTwiceMinPasses = 20;
    int m_nMinRssDelayMs = 60000;
    std::string m_strPortEchoFilename;
    std::vector<std::string> m_IncludeCategories;
    std::vector<std::string> m_ExcludeCategories;

    // Mail ([Postiex]); read only when the mail component exists.
    bool m_bPostieCreated = true;
    std::string m_strSmtpServer;
    std::string m_strSmtpUser;
    std::string m_strSmtpPassword;
    std::string m_strEmailFrom;
    bool m_bSendStartup = false;
    std::string m_strStartupEmailTo;

    // Folder services and the serial text sender.
    bool m_bFileServicesEnabled = true;
    bool m_bTxt2ComEnabled = false;
    unsigned m_nFileServiceTicks = 20;
    unsigned m_nFileServiceTick = 0;

    // Watchdog ([KickOff]).
    bool m_bWatchdogLoaded = false;
    int m_nKickDelay = 0;
    int m_nKickTimeout = 300;
    int m_nStoryTimeout = 0;
    int m_nTxt2ComTimeout = 0;
    std::time_t m_tLastKick = 0;
    std::time_t m_tLastTxt2Com = 0;

    // The store and its counters (boxes 1011-1014).
    CWireFile m_WireFile;
    CWireCounters m_WireCounters;

    // Pipeline state.
    std::array<std::unique_ptr<CWireService>, kMaxServices> m_pServices;
    std::vector<std::uint8_t> m_RawBlock;  // raw bytes of the last completed story, all its reads
    std::time_t m_tLastRead = 0;
    std::time_t m_tLastStory = 0;
    unsigned m_nStoriesWritten = 0;

    // Window state.
    std::uint8_t m_bInTimer = 0;
    bool m_bLoopBack = false;
    bool m_bMinimizeToTray = true;
    std::string m_strLastChecked;
    std::string m_strRawData;  // box 1005

    // --- Story pipeline and timer loop (Pipeline.cpp, TimerLoop.cpp) ---
    // Raw bytes of each service's story in progress, from its first read to its completing read,
    // so an on-hold dump keeps the whole story and not only the last read.
    std::unordered_map<const CWireService*, std::vector<std::uint8_t>> m_StoryRawBytes;
    // Passes of the folder services since start-up.
    unsigned m_nFileServicePasses = 0;
    // A close that arrived inside a tick (a modal loop of the pipeline) runs when the tick ends,
    // never under the service being processed.
    bool m_bCloseDownPending = false;
    // The service has been without a story for longer than its "Max Idle Time In Minutes".
    bool IdleWarningDue(const CWireService& service) const;
    // --- end of the pipeline and timer loop block ---

    // --- Start-up (Startup.cpp) ---
    // The alarm line's port, held open while the alarm works, until the alarm service owns it.
    std::unique_ptr<CComPort> m_pAlarmPort;
    bool m_bAlarmEnabled = false;
    // --- end of the start-up block ---

    // --- Filter rules and story files (StoryFilter.cpp, StoryFiles.cpp) ---
    // "filter%i" rules packed from the first slot; the first empty slot ends them.
    StoryFilters m_Filters;
    // When the current pipeline pass began: it names the pass's story file.
    std::time_t m_tPassStart = 0;
    // --- end of the filter rules and story files block ---

    // --- Watchdog client (Watchdog.cpp) ---
    std::uint32_t m_hWatchdogTimer = 0;  // what the library's open returned
    bool m_bWatchdogTimerOpen = false;   // from the open at start-up until the close at exit
    // Start-up with a delay and a time-out: load the library, open the timer, start the health times.
    void StartWatchdog();
    // Timer 1: re-arm once the delay has passed, while stories and serial text files keep coming.
    void KickWatchdog();
    // Exit: close the timer that start-up opened.
    void CloseWatchdog();
    // --- end of the watchdog client block ---

    // --- Mail (MailSender.cpp) ---
    // The mail component, connected anew for every mail.
    CPostie m_Postie;
    // One mail to `to` through the [Postiex] server: the body ends at its first zero byte, or
    // within bodyLength when that is above 0. False, with a status line, when it did not go out.
    bool SendPostieMail(const std::string& to, const std::string& subject, const char* body, int bodyLength);
    // --- end of the mail block ---

private:
    // Pipeline steps after a story parsed (Pipeline.cpp).
    void StoreParsedStory(CWireService& service);
    void AppendToWireFile(CWireService& service);

    platform::IDialogView& m_View;
    bool m_bEnded = false;
    int m_nDialogResult = 0;
    bool m_bTimerRunning = false;
};
