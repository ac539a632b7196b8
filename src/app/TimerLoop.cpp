// The 250 ms timer loop, the main dialog's handlers and the shutdown.
#include "app/Controls.h"
#include "app/ExitPassword.h"
#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "app/InUseMarker.h"
#include "app/TrayModes.h"

#include "access/FtpClientPool.h"
#include "capture/ComWireService.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/HttpClient.h"
#include "platform/Profile.h"
#include "platform/Sha256.h"
#include "platform/StationTemp.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

using namespace app::controls;

// The capture service in a slot when its input is open.
CComWireService* OpenInputService(const CHalvor32Dlg& dlg, int slot) {
    if (slot < 0 || slot >= CHalvor32Dlg::kMaxServices)
        return nullptr;
    CComWireService* service = dlg.Service(slot);
    return service != nullptr && service->IsInputOpen() ? service : nullptr;
}


} // namespace

void CHalvor32Dlg::OnTimer(int timerId) {
    if (m_bInTimer)
        return;
    m_bInTimer = 1;
    // Cleared however the tick ends, so one failure never stops capture for good.
    struct InTimerGuard {
        std::uint8_t& flag;
        ~InTimerGuard() { flag = 0; }
    } guard{m_bInTimer};

    try {
        if (timerId == kCaptureTimer)
            m_Watchdog.KickWatchdog(m_Pipeline.m_tLastRead);
        UpdateData(true);
        m_Pipeline.RetryClosedWireFile();
        PollServices();
        UpdateData(false);

        if (m_Settings.m_bFileServicesEnabled && m_nFileServiceTick == 0)
            PollFileServices();
        if (m_Settings.m_nFileServiceTicks > 0)
            m_nFileServiceTick = (m_nFileServiceTick + 1) % m_Settings.m_nFileServiceTicks;
        // Their folders are listed off the tick, during the tick before they run.
        if (m_Settings.m_bFileServicesEnabled && m_nFileServiceTick == 0)
            AskFileServiceListings();

        SendLoopBackTest();
        m_Alarm.OnTimerTick();
        m_Downloads.Pass();
        // What the mail sender had to say since the last tick, and the temporary folder made again.
        const std::vector<std::string> tempLines = platform::TakeStationTempLines();
        for (const std::string& line : tempLines)
            AddStatusLine(line, true);
        if (m_Mail.PumpStatusLines() > 0 || !tempLines.empty())
            FlushStatusLog();
    } catch (const std::exception& e) {
        AddStatusLine(std::string("ERROR! Timer tick aborted: ") + e.what(), true);
        FlushStatusLog();
    }

    if (m_bCloseDownPending) {
        m_bInTimer = 0;
        CloseDown();
    }
}

void CHalvor32Dlg::PollServices() {
    const int selected = View().SelectedServiceData();
    for (int slot = 0; slot < kMaxServices; ++slot) {
        // A close from inside this tick deletes the services once it ends; stop polling now.
        if (m_bCloseDownPending)
            break;
        CComWireService* service = Service(slot);
        if (service == nullptr)
            continue;
        if (service->IsInputOpen() || service->HasUnfedBytes())
            ProcessService(service, slot == selected);
        // After the poll, so what a lost line brought before it went is still taken.
        if (!m_bCloseDownPending && service->Input() != nullptr)
            service->Input()->KeepOpen();
    }
    if (!m_bCloseDownPending && m_Settings.m_bTxt2ComEnabled)
        SendTxt2Com(true);
}

void CHalvor32Dlg::StartDownload(const DownloadRequest& request) {
    m_Downloads.Request(platform::ToNativePath(m_Settings.m_strBaseDir + "Dunmarrow.exe"), request);
}

void CHalvor32Dlg::PollFileServices() {
    ++m_nFileServicePasses;
    ProcessService(&m_Txt2Brw, false);
    ProcessService(&m_Alarm, false);
    if (m_Settings.m_bTxt2ComEnabled)
        SendTxt2Com(false);
}

void CHalvor32Dlg::AskFileServiceListings() {
    m_Txt2Brw.AskListing();
    m_Alarm.AskListing();
    // A file being sent needs no listing until it is out.
    if (m_Settings.m_bTxt2ComEnabled && !m_Txt2Com.IsSending())
        m_Txt2Com.AskListing();
}

void CHalvor32Dlg::SendTxt2Com(bool continueOnly) {
    if (m_Txt2Com.SendNextChunk(continueOnly))
        m_Watchdog.m_tLastTxt2Com = platform::Clock().Now();
}

void CHalvor32Dlg::StoreStoriesInHand() {
    // Only what the inputs have already read: nothing new is read, so the close stays short.
    for (int slot = 0; slot < kMaxServices; ++slot) {
        CComWireService* service = Service(slot);
        if (service == nullptr)
            continue;
        service->StopReadingBlocks();
        // A pass that feeds nothing may still cut a story; two in a row are a service that feeds
        // itself and took nothing.
        for (int idle = 0; idle < 2 && service->BytesToFeed() > 0;) {
            const int left = service->BytesToFeed();
            ProcessService(service, false);
            idle = service->BytesToFeed() < left ? 0 : idle + 1;
        }
        // A line's bytes are nowhere else: the story they leave unended is held.
        if (!service->KeepsReadBytes())
            m_Pipeline.HoldUnendedStory(*service, "closed");
    }
}

void CHalvor32Dlg::StopServiceInputs() {
    // What a folder was asked to delete (stories already stored) may still go, without the
    // pacing of its server, while the close has time for it.
    constexpr auto kGrace = std::chrono::milliseconds(2000);
    const auto deadline = std::chrono::steady_clock::now() + kGrace;
    const std::uint64_t deadlineMs = platform::Clock().MonotonicMs() + static_cast<std::uint64_t>(kGrace.count());
    for (auto& service : m_pServices)
        if (service && service->Input() != nullptr)
            service->Input()->FinishBy(deadlineMs);
    for (int slot = 0; slot < kMaxServices; ++slot) {
        CComWireService* service = Service(slot);
        if (service == nullptr || service->Input() == nullptr)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        service->Input()->WaitIdle(static_cast<std::uint32_t>(std::max<std::int64_t>(left.count(), 0)));
    }
    RequestFtpStop();
    m_Txt2Brw.StopListing();
    m_Alarm.StopListing();
    m_Txt2Com.StopListing();
    StopServiceRequests();
    // A round or a job left behind (stuck in a system call) keeps the stop, so that whatever it
    // does next waits on no server. With none left, every thread that waited on a server is gone:
    // later FTP work of this process is its own.
    if (m_Workers.ThreadsInJobs() == 0)
        ResetFtpStop();
    FlushStatusLog();
}

void CHalvor32Dlg::StopServiceRequests() {
    // Every request is called off before the first wait, so they all end together.
    for (auto& service : m_pServices)
        if (service)
            service->RequestStop();
    for (auto& service : m_pServices)
        if (service)
            service->Stop();
}

void CHalvor32Dlg::SendLoopBackTest() {
    UpdateData(true);
    if (!m_bLoopBack)
        return;
    if (CComWireService* service = OpenInputService(*this, View().SelectedServiceData()))
        service->SendTestLine();
}

void CHalvor32Dlg::UpdateData(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        m_bLoopBack = View().GetCheck(kCheckLoopBack);
        m_bMinimizeToTray = View().GetCheck(kCheckMinimizeToTray);
    } else {
        View().SetCheck(kCheckLoopBack, m_bLoopBack);
        View().SetCheck(kCheckMinimizeToTray, m_bMinimizeToTray);
        View().SetControlText(kStaticLastChecked, m_strLastChecked);
    }
}

void CHalvor32Dlg::OnSelchangeServiceList() {
    m_Pipeline.ClearDataWindow();
    m_bLoopBack = false;
    UpdateData(false);
}

void CHalvor32Dlg::OnMinimizeToSysTray() {
    UpdateData(true);
    platform::WritePrivateProfileString("Halvor32", "Minimize To System Tray", m_bMinimizeToTray ? "Yes" : "No",
                                        m_Settings.m_strIniPath);
    if (m_bMinimizeToTray)
        View().SetTrayModes(CTrayModes::kShowWhenMinimized, CTrayModes::kShowWhenNotMinimized);
    else
        View().SetTrayModes(CTrayModes::kShowNever, CTrayModes::kShowAlways);
}

bool CHalvor32Dlg::OnCommand(int commandId) { return commandId == IDOK || commandId == IDCANCEL; }

bool CHalvor32Dlg::ExitPasswordMatches(const std::string& typed) const {
    return IsExitPassword(typed, ReadExitPasswordHash(m_Settings.m_strIniPath));
}

void CHalvor32Dlg::OnClose() {
    if (!g_theApp.m_bEasyExit) {
        std::string typed;
        const bool matches = View().AskExitPassword(typed) && ExitPasswordMatches(typed);
        // The typed text goes no further than this check.
        platform::WipeSecret(typed);
        if (!matches)
            return;
    }
    CloseDown();
}

void CHalvor32Dlg::CloseDown() {
    if (m_bInTimer) {
        // The tick's pipeline still holds a service; the tick runs this when it ends.
        m_bCloseDownPending = true;
        return;
    }
    m_bCloseDownPending = false;
    m_bTimerRunning = false;

    // Whatever waits on a web server is called off at once; the blocks in hand are still fed.
    for (auto& service : m_pServices)
        if (service)
            service->RequestStop();
    StoreStoriesInHand();
    // The mail queued so far, the stories in hand's too, gets its grace alongside the inputs' and
    // the URL refeeds'.
    m_Mail.StopTakingMail();
    StopServiceInputs();
    for (auto& service : m_pServices)
        service.reset();
    m_Pipeline.ForgetStoriesInProgress();
    // URL refeeds still running get a short grace; the HTTP layer goes once none is left.
    if (m_Pipeline.UrlRefeeds().Shutdown())
        platform::CleanupHttp();
    m_Mail.Stop();

    AddStatusLine("Exiting Halvor32", true);
    FlushStatusLog();

    ReleaseInUseMarker(m_Settings.m_strBaseDir);

    // A failure to close the index changes nothing at exit.
    if (m_WireFile.IsOpen())
        m_WireFile.CloseIndexFile();

    m_Watchdog.CloseWatchdog();

    EndDialog(IDCANCEL);
}
