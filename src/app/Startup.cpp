// Start-up of the main dialog: the settings, the marker, the wire file, the services and the timer.
#include "app/Halvor32Dlg.h"

#include "app/Controls.h"
#include "app/Halvor32App.h"
#include "app/InUseMarker.h"
#include "app/ServiceFactory.h"
#include "app/StartupLists.h"
#include "app/StationMail.h"
#include "app/StationSettings.h"
#include "app/StoryFilter.h"
#include "app/TrayModes.h"
#include "access/FtpPath.h"
#include "capture/ComWireService.h"
#include "capture/WireTypes.h"
#include "foundation/Filename.h"
#include "foundation/Globals.h"
#include "foundation/ProgramOptions.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/ErrorText.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"
#include "platform/SerialDevice.h"
#include "platform/StationTemp.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <optional>
#include <set>

namespace {

// Raw profile reads whose buffer nothing else fixes get the status log's 380 characters.
constexpr std::size_t kProfileTextSize = 380;
constexpr std::size_t kServiceValueSize = 380;  // "Service%u": at most 379 characters
constexpr const char* kMain = "Halvor32";
constexpr int kSplashMs = 3000;
constexpr int kLockSeconds = 60;


constexpr const char* kIncludeComment1 = "If Include Categories is not NULL, then Exclude Categories will not be used.";
constexpr const char* kIncludeComment2 =
    "If both Include Categories and Exclude Categories are NULL, then all categories will be used.";
constexpr const char* kListFormatComment = "Format=Category1,Category2,Category3";
constexpr const char* kScanTwiceComment =
    "This is the minimum number of passes that Halvor must see the file before it starts checking it.";
constexpr const char* kFatalIndexText =
    "Fatal Error:\nWe can't rebuild the index file.\nHalvor will now close.\nPlease call Kestravon for help.";

// The keys start-up reads with the platform's profile calls: written back normalised, or not at all.
class RawProfile {
public:
    explicit RawProfile(const std::string& iniPath) : m_iniPath(iniPath) {}

    std::string Text(const char* section, const std::string& key, const std::string& defaultValue,
                     std::size_t size = kProfileTextSize) const {
        return platform::GetPrivateProfileString(section, key, defaultValue, size, m_iniPath);
    }
    int Int(const char* section, const char* key, int defaultValue) const {
        return platform::GetPrivateProfileInt(section, key, defaultValue, m_iniPath);
    }
    void Write(const char* section, const char* key, const std::string& value) const {
        platform::WritePrivateProfileString(section, key, value, m_iniPath);
    }
    std::vector<std::string> KeyNames(const char* section) const {
        return platform::GetPrivateProfileKeyNames(section, m_iniPath);
    }
    int IntWritten(const char* section, const char* key, int defaultValue) const {
        const int value = Int(section, key, defaultValue);
        Write(section, key, std::to_string(value));
        return value;
    }
    // True for one of trueWords in any case; written back as "Yes" or "No".
    bool YesNo(const char* section, const char* key, const char* defaultValue,
               std::initializer_list<const char*> trueWords) const {
        const std::string value = Text(section, key, defaultValue);
        const bool on = std::any_of(trueWords.begin(), trueWords.end(),
                                    [&](const char* word) { return platform::EqualsNoCase(value, word); });
        Write(section, key, on ? "Yes" : "No");
        return on;
    }

private:
    const std::string& m_iniPath;
};

// Settings hold plain ints; a product that leaves their range saturates instead of wrapping.
int SaturatedProduct(int value, int factor) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(value) * factor, INT_MIN, INT_MAX));
}

// The pipeline's keys of a service's section: mail, idle clock, story files, forced letters.
void ReadServiceSettings(CHalvor32Dlg& dlg, CWireService& service, const std::string& section, int wireType) {
    const std::string& ini = dlg.Startup().m_strIniPath;
    if (dlg.Mail().m_bPostieCreated) {
        service.m_bMailGoodStories = GetIniBool(section, "Send Good Stories Via Postie", false, ini, true);
        service.m_strGoodStoriesEmailTo = GetIniString(section, "Good Stories Email To", kSampleEmailTo, ini, true);
        service.m_bMailFilteredStories = GetIniBool(section, "Send Filtered Stories Via Postie", false, ini, true);
        service.m_strFilteredStoriesEmailTo =
            GetIniString(section, "Filtered Stories Email To", kSampleEmailTo, ini, true);
        service.m_strIdleEmailTo = GetIniString(section, "Filtered Stories Email To", kSampleEmailTo, ini, true);
        service.m_nMaxIdleMs = SaturatedProduct(GetIniInt(section, "Max Idle Time In Minutes", 0, ini, true), 60000);
    }
    service.m_nLastStoryTick = platform::Clock().MonotonicMs();
    service.m_bIdleWarned = 0;
    service.m_nWireType = wireType;

    service.m_bWriteStoriesToFiles = GetIniBool(section, "Write Stories To Files", false, ini, true);
    service.m_strStoriesPath = GetIniString(section, "Write Stories To Files Path", "C:\\StoriesToFilesPath", ini, true);
    service.m_bAddZoltHeader = GetIniBool(section, "Write Stories To Files Add Zolt Header", false, ini, true);
    service.m_nMaxLinesInIdx = GetIniInt(section, "Write Stories To Files Max Lines In Wires IDX", 10000, ini, true);
    service.m_nMaxAgeInDays = GetIniInt(section, "Write Stories To Files Max Age In Wires IDX In Days", 999, ini, true);
    service.m_bCategoryInPath = GetIniBool(section, "Write Stories To Files Add Category To Path", true, ini, true);
    service.m_nPruneDay = platform::LocalTime(platform::Clock().Now()).tm_mday;
    if (service.m_bAddZoltHeader)
        ReadDescriptionFile(service, dlg.Startup().m_strBaseDir + "HALVFEED\\$config.kv");

    const std::string priority = GetIniString(section, "Forced Priority", "", ini, true);
    service.m_cForcedPriority = priority.empty() ? 0 : priority[0];
    const std::string category = GetIniString(section, "Forced Category", "", ini, true);
    service.m_cForcedCategory = category.empty() ? 0 : category[0];
    service.m_bDelete00 = GetIniBool(section, "Delete 00 Characters In Story", false, ini, true);
    service.m_bDelete80 = GetIniBool(section, "Delete 80 Characters In Story", false, ini, true);
}

// The text before the value's first comma, blanks aside, is a whole number (a sign allowed).
bool WireTypeIsNumber(const std::string& value) {
    const std::string type = Trimmed(value.substr(0, value.find(',')));
    const std::size_t digits = !type.empty() && (type[0] == '+' || type[0] == '-') ? 1 : 0;
    return type.size() > digits &&
           std::all_of(type.begin() + static_cast<std::ptrdiff_t>(digits), type.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One "Service%u" value into slot n-1 and a line of the service list; false when it is empty.
bool CreateService(CHalvor32Dlg& dlg, const RawProfile& profile, int n) {
    const std::string number = std::to_string(n);
    // One character more than the value may hold tells a value cut short from one that fits.
    std::string value = profile.Text(kMain, "Service" + number, "", kServiceValueSize + 1);
    if (value.empty())
        return false;
    const bool tooLong = value.size() >= kServiceValueSize;
    value.resize(std::min(value.size(), kServiceValueSize - 1));
    const std::string display = ServiceDisplayText(value);
    dlg.AddStatusLine("Initializing Service" + number + "  " + display);

    const int wireType = platform::ParseLeadingInt(value);
    std::unique_ptr<CComWireService> created =
        WireTypeIsNumber(value) ? CreateWireService(wireType, value, dlg) : nullptr;
    if (!WireTypeIsNumber(value)) {
        // A word where the number belongs would otherwise read as type 0 and be taken silently.
        dlg.ReportUnusableSetting("Invalid INI setting: " + display,
                                  UnusableServiceLine(n, value, "the wire type is not a number"));
    } else if (!created) {
        dlg.AddStatusLine("Wire service for Service" + number + "  " + display + " not supported");
    } else {
        CComWireService& service = *created;
        service.m_nServiceNumber = n;
        dlg.SetService(n - 1, std::move(created));
        const std::string section = "Service" + number;
        // Cut short, the value would name another port, folder or URL than the one meant.
        if (tooLong) {
            dlg.ReportUnusableSetting("Invalid INI setting: " + display,
                                      UnusableServiceLine(n, value, "longer than " + std::to_string(kServiceValueSize - 1) +
                                                                        " characters"));
        } else {
            service.ConfigureInput(value, dlg.Startup().m_nMaxFifoBuffers);
        }
        if (!service.IsInputOpen()) {
            dlg.AddStatusLine("Port not Open for Service" + number + "  " + display);
            // The line after it says why: the device and the system's reason.
            if (service.Input() != nullptr)
                service.Input()->KeepOpen();
        }
        service.ReadSettings(section, dlg.Startup().m_strIniPath);
        ReadServiceSettings(dlg, service, section, wireType);
    }
    dlg.View().AddServiceLine(display, n - 1);
    return true;
}

// Service lines past the last one the station reads are said in one line, not dropped silently.
void ReportServiceLinesPastTheLast(CHalvor32Dlg& dlg, const RawProfile& profile) {
    const std::string prefix = "Service";
    std::vector<std::string> ignored;
    for (const std::string& key : profile.KeyNames(kMain)) {
        const std::string digits = key.substr(std::min(key.size(), prefix.size()));
        if (!platform::EqualsNoCase(key.substr(0, prefix.size()), prefix) || digits.empty() ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // An empty value is no service line, as below the last one.
        if (platform::ParseLeadingInt(digits) > CHalvor32Dlg::kMaxServices && !profile.Text(kMain, key, "").empty())
            ignored.push_back(key);
    }
    if (ignored.empty())
        return;
    const std::string last = "Service" + std::to_string(CHalvor32Dlg::kMaxServices);
    dlg.AddStatusLine(ignored.size() == 1
                          ? ignored[0] + " is ignored: service lines end at " + last
                          : ignored[0] + " and " + std::to_string(ignored.size() - 1) +
                                " more service lines are ignored: service lines end at " + last);
}

// A station killed while it copied an item's audio left the copy's temporary file in the Audio
// Path: once per folder, what no living writer holds goes.
void RemoveLeftoverAudioCopies(const CHalvor32Dlg& dlg) {
    std::set<std::string> swept;
    for (int slot = 0; slot < CHalvor32Dlg::kMaxServices; ++slot) {
        const CComWireService* service = dlg.Service(slot);
        const WireTypeRow* row = service == nullptr ? nullptr : FindWireType(service->GetWireType());
        if (row == nullptr || row->folderFiles == FolderFiles::Plain || IsUrlPath(service->m_strAudioPath))
            continue;
        const std::string folder = platform::ToNativePath(service->m_strAudioPath);
        if (swept.insert(folder).second)
            platform::RemoveLeftoverTempsIn(folder);
    }
}

// False when start-up must stop: the marker cannot be had, or the operator exits the lock wait.
bool TakeInUseMarker(CHalvor32Dlg& dlg) {
    const std::string path = InUseMarkerPath(dlg.Startup().m_strBaseDir);
    const std::optional<bool> readOnly = FindOrCreateInUseMarker(path);
    if (!readOnly) {
        const std::string text = "!!! ERROR! Unable to find or create " + platform::ToNativePath(path) + ".";
        dlg.MessageBox(text);
        dlg.AddStatusLine(text);
        // The dialog ends before any other flush, and the report must still reach the daily log.
        dlg.FlushStatusLog();
        dlg.EndDialog(CHalvor32Dlg::IDCANCEL);
        return false;
    }
    if (g_theApp.m_bDeleteOneInUse)
        return true;
    if (*readOnly) {
        // A station killed here left its mark behind: no copy runs, so nothing to wait for.
        if (const std::optional<long> gone = InUseMarkerHolderGone(path)) {
            dlg.AddStatusLine("The marker " + platform::ToNativePath(path) + " names process " + std::to_string(*gone) +
                              ", which no longer runs on this computer: it is taken without the countdown");
            platform::SetReadOnly(platform::ToNativePath(path), false);
            MarkInUse(path);
            return true;
        }
        if (!g_theApp.m_bNoLockWait && dlg.View().RunLockCountdown(kLockSeconds) == CHalvor32Dlg::IDCANCEL) {
            dlg.EndDialog(CHalvor32Dlg::IDCANCEL);
            return false;
        }
        return true;
    }
    MarkInUse(path);
    return true;
}

void Report(CHalvor32Dlg& dlg, const std::string& text) {
    dlg.AddStatusLine(text);
    dlg.FlushStatusLog();
}

// A path as a shell takes it: quoted when it holds anything but the usual characters.
std::string ShellWord(const std::string& text) {
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-+,:@%", c) != nullptr;
    });
    if (plain)
        return text;
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The second line of "Cannot initialize %s": the file on this system and the system's reason, and
// the command that makes a wire file that is not there.
void ReportWireFileReason(CHalvor32Dlg& dlg, const std::string& path) {
    const int error = dlg.WireFile().DataFileError();
    if (error == 0)
        return;
    const std::string native = platform::ToNativePath(path);
    std::string line = "Cannot open the wire file " + native + ": " + platform::ErrorText(error);
    if (error == ENOENT)
        line += ". Make it with: halvor32-mkwire " + ShellWord(native) + " 4096 " +
                std::to_string(dlg.Startup().m_nStoryCount);
    dlg.AddStatusLine(line);
}

// False when the rebuilt index still fails its check: the dialog has then ended.
bool OpenWireFile(CHalvor32Dlg& dlg) {
    const std::string& path = dlg.Startup().m_strWireFile;
    if (!dlg.WireFile().Open(path, true, dlg.Startup().m_nStoryCount)) {
        dlg.AddStatusLine("Cannot initialize " + path);
        if (path.empty())
            dlg.AddStatusLine("No wire file: [Halvor32] WireFile is empty");
        else
            ReportWireFileReason(dlg, path);
        return true;
    }
    if (dlg.WireFile().CheckIndex()) {
        Report(dlg, "Validated Index for " + path);
        dlg.IndexRebuild().OnIndexRebuild(false);
        return true;
    }
    if (dlg.WireFile().IndexHeldElsewhere()) {
        // Not a broken index: another station writes this store. A rebuild could only fail.
        const long holder = InUseMarkerProcessId(InUseMarkerPath(dlg.Startup().m_strBaseDir));
        Report(dlg, "The wire file " + platform::ToNativePath(path) + " is in use by another station" +
                        (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                        ": this station leaves it closed");
        return true;
    }
    Report(dlg, "Rebuilding index for " + path);
    dlg.IndexRebuild().OnIndexRebuild(true);
    if (!dlg.WireFile().RebuildIndex()) {
        Report(dlg, "Unable to rebuild index for " + path);
        return true;
    }
    Report(dlg, "Index Rebuild for " + path + " complete");
    if (dlg.WireFile().CheckIndex())
        return true;
    Report(dlg, "Incorrect index rebuild for " + path);
    dlg.MessageBox(kFatalIndexText, "Fatal Error");
    ReleaseInUseMarker(dlg.Startup().m_strBaseDir);
    dlg.EndDialog(CHalvor32Dlg::IDCANCEL);
    return false;
}

// TXT2BRW, TXT2COM and Alarm. Returns whether the alarm line works.
bool ReadFolderServiceSettings(CHalvor32Dlg& dlg, const RawProfile& profile) {
    StationSettings& settings = dlg.Startup();
    dlg.Txt2Brw().SetDirectory(settings.m_strBaseDir + "TXT2BRW");
    dlg.Txt2Com().SetDirectory(settings.m_strBaseDir + "TXT2COM");
    settings.m_bTxt2ComEnabled = profile.YesNo(kMain, "txt2COMEnabled", "Off", {"on", "yes", "true"});
    if (settings.m_bTxt2ComEnabled) {
        const std::string port = profile.Text(kMain, "txt2COMPort", "OFF");
        if (!dlg.Txt2Com().OpenPort(port)) {
            dlg.AddStatusLine("Unable to Initialize port for TXT2COM");
            settings.m_bTxt2ComEnabled = false;
        }
        profile.Write(kMain, "txt2COMPort", port);
    }
    dlg.Alarm().SetDirectory(settings.m_strBaseDir + "Alarm");

    settings.m_bFileServicesEnabled = profile.YesNo(kMain, "FileServicesEnabled", "ON", {"on", "yes", "true"});
    const int delay = ClampInt(1, 59, profile.Int(kMain, "FileServiceDelay", 5));
    profile.Write(kMain, "FileServiceDelay", std::to_string(delay));
    settings.m_nFileServiceTicks = static_cast<unsigned>(delay * 4);

    const int alarmPort = profile.Int(kMain, "AlarmPort", 0);
    bool enabled = false;
    if (alarmPort >= 1 && alarmPort <= 12) {
        enabled = dlg.Alarm().OpenPort(alarmPort);
        if (!enabled)
            dlg.AddStatusLine("Unable to initialize alarm. Creation failed.");
    } else {
        dlg.AddStatusLine("Unable to initialize alarm. Invalid COM port.");
    }
    if (enabled)
        dlg.Alarm().Enable();
    else
        dlg.Alarm().Disable();
    profile.Write(kMain, "AlarmPort", std::to_string(alarmPort));
    return enabled;
}

void SendStartupMail(CHalvor32Dlg& dlg) {
    if (!dlg.Mail().m_bSendStartup)
        return;
    const std::tm now = platform::LocalTime(platform::Clock().Now());
    char notice[80];
    std::snprintf(notice, sizeof notice, "Halvor is starting up %d/%d/%d %02d:%02d", now.tm_mon + 1, now.tm_mday,
                  now.tm_year + 1900, now.tm_hour, now.tm_min);
    dlg.SendPostieMail(dlg.Mail().m_strStartupEmailTo, notice, notice, 0);
}

void ShowCounters(CHalvor32Dlg& dlg) {
    platform::IDialogView& view = dlg.View();
    view.SetControlText(app::controls::kBoxLastStory, "");
    view.SetControlText(app::controls::kBoxLastRead, "");
    dlg.Pipeline().m_nStoriesWritten = 0;
    view.SetControlText(app::controls::kBoxStoriesWritten, "0");
    dlg.WireCounters().Start(dlg.WireFile().GetNextStoryNumber(), dlg.WireFile().GetWritePos(),
                             dlg.WireFile().GetFrameCount());
    view.SetControlText(app::controls::kBoxIndexNumber, std::to_string(dlg.WireCounters().IndexNumber()));
    view.SetControlText(app::controls::kBoxIndexRewinds, "0");
    view.SetControlText(app::controls::kBoxWireFileRewinds, "0");
    view.SetControlText(app::controls::kBoxWritePos, std::to_string(dlg.WireCounters().WritePos()));
}

void ReadPortEchoSettings(CHalvor32Dlg& dlg, const RawProfile& profile) {
    const std::string file = profile.Text(kMain, "Port Echo Filename", "");
    profile.Write(kMain, "Port Echo Filename", file);
    dlg.Startup().m_strPortEchoFilename = Trimmed(file);

    const std::string service = profile.Text(kMain, "Port Echo Service", "");
    profile.Write(kMain, "Port Echo Service", service);
    if (Trimmed(service).empty())
        return;
    const int n = ClampInt(1, CHalvor32Dlg::kMaxServices, platform::ParseLeadingInt(Trimmed(service)));
    if (CComWireService* echoing = dlg.Service(n - 1))
        echoing->m_bPortEcho = 1;
}

void ReadWatchdogSettings(CHalvor32Dlg& dlg, const RawProfile& profile) {
    CWatchdogClient& watchdog = dlg.Watchdog();
    watchdog.m_nKickDelay = profile.IntWritten("KickOff", "Delay-In-Seconds", 0);
    watchdog.m_nKickTimeout = profile.IntWritten("KickOff", "Timeout-In-Seconds", 300);
    watchdog.m_nKickTimeout = std::max(watchdog.m_nKickTimeout, SaturatedProduct(watchdog.m_nKickDelay, 5));
    if (watchdog.m_nKickDelay != 0 && watchdog.m_nKickTimeout != 0) {
        const std::time_t now = platform::Clock().Now();
        watchdog.StartWatchdog(now);
        dlg.Pipeline().m_tLastRead = now;
    }
    watchdog.m_nStoryTimeout = profile.IntWritten("KickOff", "Story-Timeout-In-Seconds", 0);
    watchdog.m_nTxt2ComTimeout = profile.IntWritten("KickOff", "TXT2COM-Timeout-In-Seconds", 0);
}

} // namespace

bool CHalvor32Dlg::OnInitDialog() {
    // The system menu's about entry and the icons belong to the window.
    m_View.SetControlText(app::controls::kStaticStarted, platform::FormatTimeC("%H:%M:%S %p %m/%d/%y", platform::LocalTime(g_theApp.m_tStart)));
    m_View.SetControlText(app::controls::kStaticVersion, kVersionText);

    m_Settings.m_strBaseDir = BaseFolderText();
    m_Settings.m_strIniPath = m_Settings.m_strBaseDir + "HALVFEED\\HALVFEED.INI";
    // A new base folder gets the settings file's folder, so the defaults written back are kept.
    platform::MakeDirectory(platform::ToNativePath(m_Settings.m_strBaseDir + "HALVFEED"));
    // A start killed while it rewrote the settings file left its temporary copy behind.
    platform::RemoveLeftoverProfileTemps(m_Settings.m_strIniPath);
    // Stations killed before their exit left their temporary folders; a living one holds its own.
    platform::RemoveDeadStationTempFolders();
    // Linux-only keys, never written back: where drive letters and COM ports lead.
    LoadDriveFolders(m_Settings.m_strIniPath);
    platform::SetComPortsFile(m_Settings.m_strIniPath);
    const RawProfile profile(m_Settings.m_strIniPath);

    if (!g_theApp.m_bNoSplash)
        m_View.ShowSplash("Halvorfeed", kVersionText, kSplashMs);

    m_bMinimizeToTray = profile.YesNo(kMain, "Minimize To System Tray", "Yes", {"Yes", "on"});
    if (m_bMinimizeToTray)
        m_View.SetTrayModes(CTrayModes::kShowWhenMinimized, CTrayModes::kShowWhenNotMinimized);
    else
        m_View.SetTrayModes(CTrayModes::kShowNever, CTrayModes::kShowAlways);

    ReadLogSetting(m_Settings.m_strIniPath, m_Settings.m_strBaseDir);
    m_Settings.m_nMaxFifoBuffers = profile.IntWritten(kMain, "MaxFifoBuffers", 100);
    AddStatusLine("Starting Halvor32");
    // FTP folders, audio items and feed files on servers go through the temporary folder.
    if (const std::string problem = platform::StationTempProblem(); !problem.empty())
        AddStatusLine(problem);
    m_Settings.m_strWireFile = profile.Text(kMain, "WireFile", "");
    m_Settings.m_nStoryCount = profile.Int(kMain, "StoryCount", 2048);
    ReadHeartBeatSettings(m_Settings.m_strIniPath);
    m_Settings.m_nFolderDelayTicks = SaturatedProduct(profile.IntWritten("ComFileInput", "DelayInSeconds", 5), 4);

    if (!TakeInUseMarker(*this) || !OpenWireFile(*this))
        return true;

    // Each service writes its settings back: held until all are read, then one rewrite of the file.
    platform::ProfileWriteBatch writeBack(m_Settings.m_strIniPath);
    m_bAlarmEnabled = ReadFolderServiceSettings(*this, profile);
    m_Mail.ReadSettings(m_Settings.m_strIniPath);

    profile.Write("Categories", "Include Categories Comment1", kIncludeComment1);
    profile.Write("Categories", "Include Categories Comment2", kIncludeComment2);
    profile.Write("Categories", "Include Categories Comment3", kListFormatComment);
    m_Settings.m_IncludeCategories = ReadCategoryList(m_Settings.m_strIniPath, "Include Categories");
    profile.Write("Categories", "Exclude Categories Comment1", kIncludeComment1);
    profile.Write("Categories", "Exclude Categories Comment2", kListFormatComment);
    m_Settings.m_ExcludeCategories = ReadCategoryList(m_Settings.m_strIniPath, "Exclude Categories");

    GetIniString("ComFileInput", "Scan Twice Min Passes Comment", kScanTwiceComment, m_Settings.m_strIniPath, true);
    m_Settings.m_nScanTwiceMinPasses = GetIniInt("ComFileInput", "Scan Twice Min Passes", 20, m_Settings.m_strIniPath, true);

    SendStartupMail(*this);

    bool anyService = false;
    for (int n = 1; n <= kMaxServices; ++n)
        anyService = CreateService(*this, profile, n) || anyService;
    ReportServiceLinesPastTheLast(*this, profile);
    if (anyService)
        m_View.SelectServiceLine(0);
    RemoveLeftoverAudioCopies(*this);

    const int rssDelay = GetIniInt(kMain, "Minimum delay between RSS reads in seconds", 60, m_Settings.m_strIniPath, true);
    m_Settings.m_nMinRssDelayMs = ClampInt(10, 3600, rssDelay) * 1000;

    FlushStatusLog();
    m_bLoopBack = false;
    UpdateData(false);

    ReadStoryFilters(m_Settings.m_strIniPath, m_Pipeline.m_Filters);

    ShowCounters(*this);
    ReadPortEchoSettings(*this, profile);
    ReadWatchdogSettings(*this, profile);
    m_Settings.m_bFilterLimitExtensions =
        profile.YesNo("Halvor", "Filter Limit Extensions", "No", {"Yes", "on", "true"}) ? 1 : 0;
    writeBack.Commit();

    // The first tick runs the folder services: their folders are listed meanwhile.
    if (m_Settings.m_bFileServicesEnabled)
        AskFileServiceListings();
    m_bTimerRunning = true;
    return true;
}
