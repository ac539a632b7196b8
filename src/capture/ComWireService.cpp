#include "capture/ComWireService.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "foundation/Settings.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/NativePath.h"

namespace {

constexpr const char* kDefaultAudioPath = "W:\\Wire\\Audio\\";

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

bool IsScanSpace(char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r';
}

// One "%ld": blanks, an optional sign, at least one digit; the value held within 32 bits.
bool ScanLong(std::string_view text, std::size_t& pos, int& value) {
    std::size_t at = pos;
    while (at < text.size() && IsScanSpace(text[at]))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    if (at >= text.size() || text[at] < '0' || text[at] > '9')
        return false;
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        magnitude = std::min(magnitude * 10 + (text[at] - '0'), limit);
    value = static_cast<int>(negative ? -magnitude : magnitude);
    pos = at;
    return true;
}

std::uint8_t ParityOf(char letter) {
    switch (letter) {
    case 'O': case 'o': return 1;
    case 'E': case 'e': return 2;
    case 'M': case 'm': return 3;
    case 'S': case 's': return 4;
    default: return 0;
    }
}

} // namespace

std::string ServiceDisplayText(const std::string& value) {
    // A value whose type number is missing still hides the credentials of its URL.
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos || InputKindOf(value.substr(comma + 1)) != CComWireService::kInputUrl)
        return value;
    return value.substr(0, value.find(',', comma + 1));
}

int ScanSerialSpec(const std::string& spec, SerialSpec& out) {
    std::size_t pos = 0;
    auto comma = [&] {
        if (pos >= spec.size() || spec[pos] != ',')
            return false;
        ++pos;
        return true;
    };
    if (!ScanLong(spec, pos, out.port))
        return 0;
    if (!comma() || !ScanLong(spec, pos, out.baud))
        return 1;
    if (!comma() || pos >= spec.size())
        return 2;
    out.parity = spec[pos++];
    if (!comma() || !ScanLong(spec, pos, out.dataBits))
        return 3;
    if (!comma() || !ScanLong(spec, pos, out.stopBits))
        return 4;
    return 5;
}

CComWireService::CComWireService()
    : m_InputBuffer(std::make_unique_for_overwrite<std::uint8_t[]>(kInputBufferSize + 1)),
      m_pMainDlg(g_theApp.m_pMainDlg) {
    // Only the bytes a read brings in are ever looked at, so the block is not cleared.
    m_InputBuffer[kInputBufferSize] = 0;
}

CComWireService::~CComWireService() = default;

void CComWireService::ShowInvalidSetting(const std::string& value) {
    if (m_pMainDlg != nullptr)
        m_pMainDlg->MessageBox("Invalid INI setting: " + ServiceDisplayText(value));
}

void CComWireService::ConfigureInput(const std::string& value, int maxFifoBlocks) {
    const std::size_t comma = value.find(',');
    if (comma == std::string::npos || comma == 0) {
        ShowInvalidSetting(value);
        return;
    }
    const std::string spec = value.substr(comma + 1);
    const std::size_t specComma = spec.find(',');
    m_nInputType = InputKindOf(spec);
    if (m_nInputType == kInputSerial) {
        ConfigureSerial(value, spec, maxFifoBlocks);
        return;
    }

    m_strInput = spec.substr(0, specComma);
    if (m_strInput.empty()) {
        ShowInvalidSetting(value);
        return;
    }
    const std::string rest = specComma == std::string::npos ? std::string() : spec.substr(specComma + 1);
    const std::size_t restComma = rest.find(',');
    if (m_nInputType == kInputUrl) {
        m_strUrlUser = rest.substr(0, restComma);
        m_strUrlPassword = restComma == std::string::npos ? std::string() : rest.substr(restComma + 1);
    } else {
        if (m_strInput.back() != '\\')
            m_strInput += '\\';
        if (platform::EqualsNoCase(rest.substr(0, restComma), "ScanTwice"))
            m_bScanTwice = 1;
    }
    m_nInputPos = 0;
    m_nInputCount = 0;
}

void CComWireService::ConfigureSerial(const std::string& value, const std::string& spec, int maxFifoBlocks) {
    m_Port.SetInputFifoLimit(maxFifoBlocks);
    SerialSpec fields;
    if (ScanSerialSpec(spec, fields) < 5) {
        ShowInvalidSetting(value);
        return;
    }
    // Out-of-range data bits must fail the open, not wrap round to a valid size.
    const auto dataBits = static_cast<std::uint8_t>(std::clamp(fields.dataBits, 0, 255));
    m_Port.Open(fields.port, fields.baud, ParityOf(fields.parity), fields.stopBits == 2 ? 2 : 1, dataBits);
    m_Port.StartReading();
    m_nInputPos = 0;
    m_nInputCount = 0;
}

bool CComWireService::IsInputOpen() const { return m_nInputType != kInputSerial || m_Port.IsOpen(); }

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
    *ppRaw = m_InputBuffer.get();
    *pnRaw = 0;
    const std::time_t now = platform::Clock().Now();

    BlockRead read = BlockRead::Kept;
    switch (m_nInputType) {
    case kInputSerial:
        read = ReadSerialBlock(now);
        break;
    case kInputFolder:
        read = ReadFolderBlock(now);
        break;
    case kInputUrl:
        // The URL is fetched here once the HTTP poll is in.
        break;
    default:
        break;
    }
    if (read == BlockRead::NotDue)
        return false;

    if (!m_bCaptureEnabled) {
        m_nInputPos = 0;
        m_nInputCount = 0;
    } else if (read == BlockRead::New && m_nInputType != kInputSerial) {
        EchoBlock();
    }
    if (m_nInputPos >= m_nInputCount)
        return false;

    bool complete = false;
    if (bFeed) {
        *ppRaw = m_InputBuffer.get() + m_nInputPos;
        while (!complete && m_nInputPos < m_nInputCount) {
            complete = AddChar(static_cast<char>(m_InputBuffer[m_nInputPos]));
            ++m_nInputPos;
            ++*pnRaw;
        }
    }
    if (complete)
        return true;
    if (m_bEndMarkerUsed[0])
        return false;
    // Without end markers a read is a whole story; end its text like a completed one so nothing
    // reads on into an earlier, longer story.
    if (bFeed)
        MarkStoryComplete();
    return true;
}

void CComWireService::SetLastCheckedNow(std::time_t now) {
    if (m_pMainDlg != nullptr)
        m_pMainDlg->SetLastChecked("Time last checked: " + platform::FormatTimeC("%H:%M:%S", platform::LocalTime(now)));
}

CComWireService::BlockRead CComWireService::ReadSerialBlock(std::time_t now) {
    SetLastCheckedNow(now);
    if (m_nInputPos < m_nInputCount)
        return BlockRead::Kept;
    m_nInputCount = 0;
    m_Port.Read(m_InputBuffer.get(), kInputBufferSize, &m_nInputCount);
    m_nInputPos = 0;
    // The echo sees the line as it came, also while capture is off.
    EchoBlock();
    return BlockRead::New;
}

void CComWireService::EchoBlock() {
    if (!m_bPortEcho || m_nInputCount <= 0 || m_pMainDlg == nullptr || m_pMainDlg->m_strPortEchoFilename.empty())
        return;
    platform::File echo;
    const bool written =
        echo.Open(platform::ToNativePath(m_pMainDlg->m_strPortEchoFilename),
                  platform::File::WriteOnly | platform::File::Create | platform::File::Append, 0600) &&
        echo.Write(m_InputBuffer.get(), static_cast<std::size_t>(m_nInputCount)) && echo.Close();
    m_bPortEchoFailed = !written;
}

void CComWireService::SendTestLine() {
    const char* line = m_szTestLine[m_nNextTestLine];
    // A port nobody drains gives up after its bounded write; the loop-back test just goes on.
    m_Port.Write(reinterpret_cast<const std::uint8_t*>(line), static_cast<int>(std::strlen(line)));
    m_nNextTestLine = (m_nNextTestLine + 1) % 3;
}
