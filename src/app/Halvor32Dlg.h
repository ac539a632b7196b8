#pragma once
#include <array>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "app/DownloadHelpers.h"
#include "app/IndexRebuildBox.h"
#include "app/Pipeline.h"
#include "app/StationMail.h"
#include "app/StationSettings.h"
#include "app/Watchdog.h"
#include "capture/AlarmService.h"
#include "capture/ComWireService.h"
#include "capture/FileWireService.h"
#include "capture/Txt2ComService.h"
#include "capture/ServiceContext.h"
#include "foundation/StatusLog.h"
#include "foundation/WorkerPool.h"
#include "platform/DialogView.h"
#include "wirefile/WireCounters.h"
#include "wirefile/WireFile.h"

// The main dialog's logic: status log, start-up, services, timer loop and exit. It talks to the
// operator only through its view, so the Qt window and the headless station run the same code.
// What it holds lives in collaborators: the start-up values, the mail, the watchdog client, the
// wire file with its counters and the story pipeline.
class CHalvor32Dlg : public CStatusLog, public IServiceContext {
public:
    static constexpr int kMaxServices = 100;
    static constexpr int kTimerPeriodMs = 250;
    // The capture timer, whose ticks also re-arm the watchdog.
    static constexpr int kCaptureTimer = 1;

    // Dialog results.
    static constexpr int IDOK = 1;
    static constexpr int IDCANCEL = 2;

    explicit CHalvor32Dlg(platform::IDialogView& view);
    ~CHalvor32Dlg() override;

    platform::IDialogView& View() { return m_View; }
    void MessageBox(const std::string& text, const std::string& caption = "Halvor32");

    // What the services may ask of the station.
    CStatusLog& StatusLog() override { return *this; }
    void ShowMessageBox(const std::string& text) override { MessageBox(text); }
    void ReportUnusableSetting(const std::string& box, const std::string& line) override {
        m_View.ShowSettingMessageBox(box, line);
        AddStatusLine(line, true);
    }
    // Static 1027, "Time last checked: %s" from the serial and folder inputs.
    void SetLastChecked(const std::string& text) override;
    const CaptureSettings& Settings() const override { return m_Settings; }
    // The base folder's "Dunmarrow.exe".
    void StartDownload(const DownloadRequest& request) override;
    bool SetCaptureEnabled(int serviceNumber, bool enabled) override;
    bool WireFileOpen() const override { return m_WireFile.IsOpen(); }
    CWorkerPool& Workers() override { return m_Workers; }

    // Start-up. Returns TRUE in every path; EndDialog tells whether the dialog ended early.
    bool OnInitDialog();
    // One tick of a timer; the capture timer also re-arms the watchdog.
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

    void ProcessService(CWireService* pService, bool bSelected) { m_Pipeline.ProcessService(pService, bSelected); }
    void PollServices();
    void PollFileServices();
    void AskFileServiceListings();
    // The close's first steps: what the services wait on in the background (HTTP polls, item
    // pages) is called off and their threads end; then the complete stories in what the services'
    // inputs have already read are stored, and what a line brought of a story without its end is
    // held in the service's on-hold dump.
    void StopServiceRequests();
    void StoreStoriesInHand();
    // Inputs that wait on peers get a moment to finish what they were handed, then every wait on
    // a peer is ended and their threads go: a close is answered within seconds.
    void StopServiceInputs();
    // One step of the serial text sender; a file it starts is the watchdog's latest TXT2COM time.
    void SendTxt2Com(bool continueOnly);
    void SendLoopBackTest();
    void AppendToDataWindow(const std::uint8_t* bytes, int count) { m_Pipeline.AppendToDataWindow(bytes, count); }
    bool SendPostieMail(const std::string& to, const std::string& subject, const char* body, int bodyLength) {
        return m_Mail.SendPostieMail(to, subject, body, bodyLength);
    }

    // Data exchange: controls into members (true) or members into controls (false).
    void UpdateData(bool bSaveAndValidate);

    // The services, by slot 0..99; start-up fills them.
    CComWireService* Service(int slot) const { return m_pServices[static_cast<std::size_t>(slot)].get(); }
    void SetService(int slot, std::unique_ptr<CComWireService> service);

    StationSettings& Startup() { return m_Settings; }
    CStationMail& Mail() { return m_Mail; }
    CWatchdogClient& Watchdog() { return m_Watchdog; }
    CStoryPipeline& Pipeline() { return m_Pipeline; }
    CWireFile& WireFile() { return m_WireFile; }
    app::IndexRebuildBox& IndexRebuild() { return m_IndexRebuild; }
    CWireCounters& WireCounters() { return m_WireCounters; }
    CDownloadHelpers& Downloads() { return m_Downloads; }

    // Window state.
    bool InTimer() const { return m_bInTimer != 0; }
    bool LoopBack() const { return m_bLoopBack; }
    bool MinimizeToTray() const { return m_bMinimizeToTray; }
    unsigned FileServicePasses() const { return m_nFileServicePasses; }
    bool AlarmEnabled() const { return m_bAlarmEnabled; }
    CFileWireService& Txt2Brw() { return m_Txt2Brw; }
    CAlarmService& Alarm() { return m_Alarm; }
    Ctxt2COMService& Txt2Com() { return m_Txt2Com; }


protected:
    // A heartbeat file that cannot be written gets one status line a spell.
    void HeartBeatWritten(bool written) override;

private:
    bool ExitPasswordMatches(const std::string& typed) const;

    platform::IDialogView& m_View;
    // Before the services, whose workers run on it: it goes after them.
    CWorkerPool m_Workers;
    StationSettings m_Settings;
    CStationMail m_Mail{*this};
    app::IndexRebuildBox m_IndexRebuild;
    CWireFile m_WireFile;
    CWireCounters m_WireCounters;
    CWatchdogClient m_Watchdog;
    CStoryPipeline m_Pipeline;
    CDownloadHelpers m_Downloads;
    std::array<std::unique_ptr<CComWireService>, kMaxServices> m_pServices;

    // The folder services: TXT2BRW stories, the alarm line and the serial text sender.
    CFileWireService m_Txt2Brw{*this};
    CAlarmService m_Alarm{*this};
    Ctxt2COMService m_Txt2Com{*this};
    bool m_bAlarmEnabled = false;

    std::uint8_t m_bInTimer = 0;
    // A close that arrived inside a tick (a modal loop of the pipeline) runs when the tick ends,
    // never under the service being processed.
    bool m_bCloseDownPending = false;
    bool m_bLoopBack = false;
    bool m_bMinimizeToTray = true;
    std::string m_strLastChecked;
    unsigned m_nFileServiceTick = 0;
    // Passes of the folder services since start-up.
    unsigned m_nFileServicePasses = 0;

    bool m_bEnded = false;
    bool m_bHeartBeatFailing = false;  // a spell of heartbeat write failures was reported
    int m_nDialogResult = 0;
    bool m_bTimerRunning = false;
};
