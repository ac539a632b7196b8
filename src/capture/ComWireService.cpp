#include "capture/ComWireService.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "access/FTPFile.h"
#include "access/FtpPath.h"
#include "capture/FolderInput.h"
#include "capture/FtpFolderAccess.h"
#include "capture/LocalFolderAccess.h"
#include "capture/SerialInput.h"
#include "capture/ServiceContext.h"
#include "capture/UrlInput.h"
#include "capture/WireTypes.h"
#include "foundation/Settings.h"
#include "foundation/StatusLog.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/HttpClient.h"
#include "platform/NativePath.h"

namespace {

constexpr const char* kDefaultAudioPath = "W:\\Wire\\Audio\\";
// Longer than any path the system opens or any URL a server takes.
constexpr std::size_t kMaxInputText = 4096;
// A message box shows at most what start-up reads of a service value.
constexpr std::size_t kMaxShownValue = 379;

// What a message box may show of a text: up to a zero byte, and not the length of a book.
std::string Shown(const std::string& text) {
    return text.substr(0, std::min(text.find('\0'), kMaxShownValue));
}

int InputKindOf(const std::string& spec) {
    if (spec.empty())
        return CComWireService::kInputSerial;
    // A serial spec always starts with a digit or blank; a Linux folder starts with '/'.
    const auto first = static_cast<signed char>(spec[0]);
    if (first == '/')
        return CComWireService::kInputFolder;
    if (first <= '9')
        return CComWireService::kInputSerial;
    if (platform::EqualsNoCase(spec.substr(0, 5), "http:") || platform::EqualsNoCase(spec.substr(0, 6), "https:"))
        return CComWireService::kInputUrl;
    return CComWireService::kInputFolder;
}

// A folder named from nowhere ("IN", "Wire\\In") lies in the base folder, as a Windows program's
// relative paths lie in its current directory.
bool RelativeFolder(const std::string& folder) {
    if (folder.empty() || folder[0] == '/' || folder[0] == '\\' || IsUrlPath(folder))
        return false;
    const auto first = static_cast<unsigned char>(folder[0]);
    return folder.size() < 2 || folder[1] != ':' || !std::isalpha(first);
}

} // namespace

std::string UnusableServiceLine(int serviceNumber, const std::string& value, const std::string& why) {
    return "Invalid INI setting: Service" + std::to_string(serviceNumber) + "=" + Shown(ServiceDisplayText(value)) +
           (why.empty() ? std::string() : " (" + why + ")");
}

std::string ServiceDisplayText(const std::string& value) {
    // A value whose type number is missing still hides the credentials of its URL.
    const std::size_t comma = value.find(',');
    // A folder's credentials ride between bars: the password never shows. The type and the input
    // are masked apart, so a type that looks like a URL cannot leave the input's own shown.
    std::string shown;
    if (comma == std::string::npos) {
        shown = MaskPathPassword(value);
    } else {
        const std::string spec = value.substr(comma + 1);
        shown = MaskPathPassword(value.substr(0, comma)) + "," +
                MaskPathPassword(InputKindOf(spec) != CComWireService::kInputUrl ? spec : spec.substr(0, spec.find(',')));
    }
    // A zero byte ends the value as every system call reads it; no line shows such a byte.
    return shown.substr(0, shown.find('\0'));
}

CComWireService::CComWireService(IServiceContext& context) : m_Context(context) {}

std::uint8_t* CComWireService::InputBlock() {
    if (!m_InputBuffer) {
        // Only the bytes a read brings in are ever looked at, so the block is not cleared.
        m_InputBuffer = std::make_unique_for_overwrite<std::uint8_t[]>(kInputBufferSize + 1);
        m_InputBuffer[kInputBufferSize] = 0;
    }
    return m_InputBuffer.get();
}

CComWireService::CComWireService(IServiceContext& context, int wireType) : CComWireService(context) {
    SetWireType(static_cast<std::uint16_t>(wireType));
    if (const WireTypeRow* row = FindWireType(wireType)) {
        const EndMarkers& markers = row->endMarkers;
        SetEndMarkers(markers.m1, markers.m2, markers.m3, markers.bAll);
    }
}

CComWireService::~CComWireService() = default;

void CComWireService::ReportUnusable(const std::string& value, const std::string& box, const std::string& why) {
    m_Context.ReportUnusableSetting(box, UnusableServiceLine(m_nServiceNumber, value, why));
}

void CComWireService::ReportInvalidSetting(const std::string& value) {
    ReportUnusable(value, "Invalid INI setting: " + Shown(ServiceDisplayText(value)), {});
}

void CComWireService::ReportInvalidKey(const std::string& key, const std::string& value) {
    m_Context.ReportUnusableSetting("Invalid INI setting: " + Shown(MaskPathPassword(value)),
                                    "Invalid INI setting: [Service" + std::to_string(m_nServiceNumber) + "] " + key +
                                        "=" + Shown(MaskPathPassword(value)));
}

bool CComWireService::InputUsable(const std::string& value) {
    if (m_strInput.size() > kMaxInputText) {
        ReportInvalidSetting(value);
        return false;
    }
    if (m_nInputType == kInputUrl) {
        if (platform::IsHttpUrl(m_strInput))
            return true;
        const std::string box = "Invalid URL " + Shown(MaskPathPassword(m_strInput)) + ".";
        ReportUnusable(value, box, box);
        return false;
    }
    std::string folder = m_strInput;
    NormalizePathSlashes(folder);
    if (!IsUrlPath(folder))
        return true;
    std::string user;
    std::string password;
    if (!SplitPathIdPassword(folder, user, password)) {
        ReportInvalidSetting(value);
        return false;
    }
    // The file layer's own reading of the URL: what passes here is what it will reach.
    CFTPFile file;
    if (!file.ParseURL(folder)) {
        const std::string box = "Invalid URL " + Shown(MaskPathPassword(m_strInput)) + ".";
        ReportUnusable(value, box, box);
        return false;
    }
    return true;
}

void CComWireService::ConfigureInput(const std::string& value, int maxFifoBlocks) {
    const std::size_t comma = value.find(',');
    // A zero byte ends the text every system call sees, so whatever follows it would be lost.
    if (comma == std::string::npos || comma == 0 || value.find('\0') != std::string::npos) {
        ReportInvalidSetting(value);
        return;
    }
    const std::string spec = value.substr(comma + 1);
    m_nInputType = InputKindOf(spec);
    if (m_nInputType == kInputSerial) {
        auto serial = std::make_unique<CSerialInput>(*this);
        const bool scanned = serial->Configure(spec, maxFifoBlocks);
        m_pInput = std::move(serial);
        if (!scanned) {
            ReportInvalidSetting(value);
            return;
        }
        m_nInputPos = 0;
        m_nInputCount = 0;
        return;
    }

    const std::size_t specComma = spec.find(',');
    m_strInput = spec.substr(0, specComma);
    if (m_strInput.empty()) {
        ReportInvalidSetting(value);
        return;
    }
    if (m_nInputType == kInputFolder && RelativeFolder(m_strInput)) {
        // Written as the Linux path it leads to, as a folder named from the root is.
        std::replace(m_strInput.begin(), m_strInput.end(), '\\', '/');
        m_strInput = platform::BaseFolder() + m_strInput;
    }
    const std::string rest = specComma == std::string::npos ? std::string() : spec.substr(specComma + 1);
    const std::size_t restComma = rest.find(',');
    // An input that can never be read says so now, not by staying silent at every poll.
    if (!InputUsable(value))
        return;
    if (m_nInputType != kInputUrl && m_strInput.back() != '\\')
        m_strInput += '\\';
    if (m_nInputType == kInputUrl) {
        m_strUrlUser = rest.substr(0, restComma);
        m_strUrlPassword = restComma == std::string::npos ? std::string() : rest.substr(restComma + 1);
        m_pInput = std::make_unique<CUrlInput>(*this);
    } else {
        if (platform::EqualsNoCase(rest.substr(0, restComma), "ScanTwice"))
            m_bScanTwice = 1;
        // A folder on an FTP server goes through the file layer; a local one through the system.
        std::string folder = m_strInput;
        NormalizePathSlashes(folder);
        std::unique_ptr<IFolderAccess> access;
        if (IsUrlPath(folder))
            access = std::make_unique<CFtpFolderAccess>(m_strInput);
        else
            access = std::make_unique<CLocalFolderAccess>(m_strInput);
        m_pInput = std::make_unique<CFolderInput>(*this, std::move(access));
    }
    m_nInputPos = 0;
    m_nInputCount = 0;
}

bool CComWireService::IsInputOpen() const {
    return m_nInputType != kInputSerial || (m_pInput != nullptr && m_pInput->IsOpen());
}

void CComWireService::ReadSettings(const std::string& section, const std::string& iniPath) {
    m_strAudioPath = GetIniString(section, "Audio Path", kDefaultAudioPath, iniPath, true);
    if (m_strAudioPath.empty())
        m_strAudioPath = kDefaultAudioPath;
    if (m_strAudioPath.back() != '\\')
        m_strAudioPath += '\\';
    if (m_bScanTwice)
        m_bTranslateTakeAudio = GetIniBool(section, "Translate Take Audio", false, iniPath, true) ? 1 : 0;
    CWireService::ReadSettings(section, iniPath);
}

bool CComWireService::ReadStory(const std::uint8_t** ppRaw, int* pnRaw) { return ReadInput(ppRaw, pnRaw, true); }

bool CComWireService::ReadInput(const std::uint8_t** ppRaw, int* pnRaw, bool bFeed) {
    *pnRaw = 0;
    const std::time_t now = platform::Clock().Now();
    if (std::exchange(m_bStoryCut, false))
        ResetStory();
    if (m_pInput && !HasUnfedBytes() && m_pInput->TakeStoryCut()) {
        m_bStoryCut = true;
        *ppRaw = m_InputBuffer.get();
        return false;
    }

    using BlockRead = IServiceInput::BlockRead;
    const BlockRead read =
        m_pInput && (!m_bNoNewBlocks || m_pInput->ReadBytesHeld() > 0) ? m_pInput->ReadBlock(now) : BlockRead::Kept;
    *ppRaw = m_InputBuffer.get();
    if (read == BlockRead::NotDue)
        return false;

    const bool echoFirst = m_pInput && m_pInput->EchoesBeforeCaptureTest();
    if (read == BlockRead::New && echoFirst)
        EchoBlock();
    if (!m_bCaptureEnabled) {
        m_nInputPos = 0;
        m_nInputCount = 0;
    } else if (read == BlockRead::New && !echoFirst) {
        EchoBlock();
    }

    bool result = false;
    if (m_nInputPos < m_nInputCount) {
        bool complete = false;
        if (bFeed) {
            *ppRaw = m_InputBuffer.get() + m_nInputPos;
            const int taken = AddChars(reinterpret_cast<const char*>(m_InputBuffer.get()) + m_nInputPos,
                                       m_nInputCount - m_nInputPos);
            m_nInputPos += taken;
            *pnRaw += taken;
            complete = taken > 0 && m_bStoryComplete;
        }
        if (complete) {
            result = true;
        } else if (!m_bEndMarkerUsed[0]) {
            // Without end markers a read is a whole story; end its text like a completed one so
            // nothing reads on into an earlier, longer story.
            if (bFeed)
                MarkStoryComplete();
            result = true;
        }
    }
    if (m_pInput)
        m_pInput->EndPoll();
    return result;
}

void CComWireService::StopReadingBlocks() {
    m_bNoNewBlocks = true;
    if (m_pInput)
        m_pInput->StopTaking();
}

int CComWireService::BytesToFeed() const {
    return std::max(m_nInputCount - m_nInputPos, 0) + (m_pInput ? m_pInput->ReadBytesHeld() : 0);
}

void CComWireService::StoryDone(bool kept) {
    if (m_pInput)
        m_pInput->StoryDone(kept);
}

void CComWireService::RequestStop() {
    if (m_pInput)
        m_pInput->RequestStop();
}

void CComWireService::Stop() {
    if (m_pInput)
        m_pInput->Stop();
}

void CComWireService::SetLastCheckedNow(std::time_t now) {
    m_Context.SetLastChecked("Time last checked: " + platform::FormatTimeC("%H:%M:%S", platform::LocalTime(now)));
}

void CComWireService::EchoBlock() {
    const std::string& echoFile = m_Context.Settings().m_strPortEchoFilename;
    if (!m_bPortEcho || m_nInputCount <= 0 || echoFile.empty())
        return;
    platform::File echo;
    const bool written = echo.Open(platform::ToNativePath(echoFile),
                                   platform::File::WriteOnly | platform::File::Create | platform::File::Append, 0600) &&
                         echo.Write(m_InputBuffer.get(), static_cast<std::size_t>(m_nInputCount)) && echo.Close();
    // Once a spell: the next block that reaches the file ends it.
    if (!written && !m_bPortEchoFailed)
        m_Context.StatusLog().AddStatusLine("Port echo file " + echoFile + " could not be written", true);
    m_bPortEchoFailed = !written;
}

void CComWireService::SendTestLine() {
    const char* line = m_szTestLine[m_nNextTestLine];
    // A port nobody drains gives up after its bounded write; the loop-back test just goes on.
    if (m_pInput)
        m_pInput->Write(reinterpret_cast<const std::uint8_t*>(line), static_cast<int>(std::strlen(line)));
    m_nNextTestLine = (m_nNextTestLine + 1) % 3;
}
