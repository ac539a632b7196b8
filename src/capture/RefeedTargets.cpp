// The refeed targets: the keys each reads at start-up and the way each sends a good story.
#include "capture/RefeedTargets.h"

#include "access/UdpSender.h"
#include "capture/ComPort.h"
#include "capture/SerialSpec.h"
#include "foundation/FileString.h"
#include "foundation/Settings.h"
#include "foundation/StatusLog.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"
#include "platform/Profile.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kComRefeedComment = "COM Refeed = Sending the incoming stories back out a different COM port.";
constexpr const char* kUrlFormatComment =
    "Supported formats are: None, Dial Global, Same, Live365, FreeStreams, Inovonics_DPS, SecureNet, ANDO, Triton, "
    "SAM, TuneIn";
// No real value is this text, so getting it back from a read means the key is not in the file.
constexpr const char* kNotYetWritten = "Not Yet Written";

// Displays and other stations read the file: it is not kept to ourselves.
constexpr mode_t kRefeedFileMode = 0644;

} // namespace

std::string CRefeedKeys::Text(const std::string& key, const std::string& defaultValue, bool forceWrite) const {
    return GetIniString(m_Section, key, defaultValue, m_IniPath, forceWrite);
}

// Defaults to no; the result is kept as a 0 or 1 byte.
std::uint8_t CRefeedKeys::YesNo(const std::string& key) const {
    return GetIniBool(m_Section, key, false, m_IniPath, true) ? std::uint8_t{1} : std::uint8_t{0};
}

int CRefeedKeys::Number(const std::string& key, int defaultValue) const {
    return GetIniInt(m_Section, key, defaultValue, m_IniPath, true);
}

void CRefeedKeys::Write(const std::string& key, const std::string& value) const {
    platform::WritePrivateProfileString(m_Section, key, value, m_IniPath);
}

CComRefeed::CComRefeed() = default;
CComRefeed::~CComRefeed() = default;

// The port is dropped on every read. It stays empty when refeed is off or the spec does not open,
// and then Send does nothing.
void CComRefeed::ReadSettings(const CRefeedKeys& keys) {
    keys.Text("COM Refeed Comment1", kComRefeedComment);
    m_bComRefeedEnable = keys.YesNo("COM Refeed Enable");
    m_nComRefeedFormat = RefeedFormatOfWord(keys.Text("COM Refeed Format", "Dial Global"), false);
    m_pComRefeedPort.reset();
    if (!m_bComRefeedEnable)
        return;
    const std::string spec = keys.Text("COM Refeed Port", "1,9600,n,8,1");
    auto port = std::make_unique<CComPort>();
    // Nobody reads what the far end sends back.
    port->SetInputFifoLimit(1);
    SerialSpec fields;
    // On success the port number parsed from the spec is kept along with the port; on failure the
    // setting is reported and no port is kept.
    if (OpenPortFromSpec(*port, spec, &fields)) {
        m_nComRefeedPort = fields.port;
        m_pComRefeedPort = std::move(port);
        m_strPortOwner = keys.Section() + " COM Refeed";
    } else {
        keys.ReportInvalidSetting("COM Refeed Port", spec);
    }
}

void CComRefeed::Send(IRefeedStory& story) {
    CComPort* port = m_pComRefeedPort.get();
    if (!m_bComRefeedEnable || port == nullptr)
        return;
    // A port that still is not open after KeepOpen skips this story.
    port->KeepOpen(story.Log(), m_strPortOwner);
    if (!port->IsOpen())
        return;
    const std::string text = story.Text(m_nComRefeedFormat, nullptr);
    // Text longer than kComRefeedTextSize is cut to that size. The bytes sent and their count are
    // kept in m_szComRefeedText and m_nComRefeedTextLen.
    const std::size_t count = std::min<std::size_t>(text.size(), kComRefeedTextSize);
    std::memcpy(m_szComRefeedText.data(), text.data(), count);
    m_nComRefeedTextLen = static_cast<int>(count);
    port->Write(reinterpret_cast<const std::uint8_t*>(m_szComRefeedText.data()), m_nComRefeedTextLen);
}

void CUdpRefeed::ReadSettings(const CRefeedKeys& keys) {
    m_bUdpRefeedEnable = keys.YesNo("UDP Refeed Enable");
    m_strUdpRefeedAddress = keys.Text("UDP Refeed TCPIP Address", "127.0.0.1");
    m_nUdpRefeedPort = keys.Number("UDP Refeed TCPIP Port", 61000);
    const std::string word = keys.Text("UDP Refeed Format", "Dial Global");
    m_nUdpRefeedFormat = RefeedFormatOfWord(word, false);
    // An unknown word sends as format 0 and the key is rewritten as None, so the file then names
    // the format in use.
    if (!IsRefeedFormatWord(word, false))
        keys.Write("UDP Refeed Format", "None");
}

void CUdpRefeed::Send(IRefeedStory& story) {
    if (m_bUdpRefeedEnable)
        SendUdpDatagram(m_strUdpRefeedAddress, m_nUdpRefeedPort, story.Text(m_nUdpRefeedFormat, nullptr));
}

void CUrlRefeed::ReadSettings(const CRefeedKeys& keys) {
    m_bUrlRefeedEnable = keys.YesNo("URL Refeed Enable");
    // Rewritten on every read, naming the words the numbered URL formats accept.
    keys.Write("URL Refeed Format Comment", kUrlFormatComment);
    // Older files name a single URL refeed without a number: it becomes the first numbered one.
    if (keys.Text("URL Refeed1 Format", kNotYetWritten, false) == kNotYetWritten) {
        // Reached only when URL Refeed1 Format is missing, so a file that already has numbered
        // keys keeps them.
        keys.Write("URL Refeed1 Format", keys.Text("URL Refeed Format", "None", false));
        keys.Write("URL Refeed1 Affiliate ID", keys.Text("URL Refeed Affiliate ID", "", false));
        keys.Write("URL Refeed1 Base URL", keys.Text("URL Refeed Base URL", "", false));
    }
    m_UrlRefeeds.clear();
    // Numbered keys are read from 1 up to the first whose format is exactly None, which is also
    // what a missing key reads as. Example: with Refeed1 Triton, Refeed2 missing and Refeed3 SAM,
    // only the Triton destination is kept.
    for (int n = 1;; ++n) {
        const std::string key = "URL Refeed" + std::to_string(n) + " ";
        const std::string word = keys.Text(key + "Format", "None");
        if (word == "None")
            break;
        auto record = std::make_unique<tagURL_REFEED_STRUCT>();
        // A word that is neither None nor a known format still adds a record, with format 0.
        record->nFormat = RefeedFormatOfWord(word, true);
        record->strAffiliateID = keys.Text(key + "Affiliate ID", "");
        record->strBaseURL = keys.Text(key + "Base URL", "");
        record->strPartnerID = keys.Text(key + "Partner ID", "");
        record->strPartnerKey = keys.Text(key + "Partner Key", "");
        m_UrlRefeeds.push_back(std::move(record));
    }
}

void CUrlRefeed::Send(IRefeedStory& story) {
    if (!m_bUrlRefeedEnable)
        return;
    for (const auto& record : m_UrlRefeeds) {
        // Each record's URL is built for its own format and record, kept in strURL, and then
        // handed to the story to start.
        record->strURL = story.Text(record->nFormat, record.get());
        story.StartUrlRefeed(record->nFormat, record->strURL);
    }
}

void CFileRefeed::ReadSettings(const CRefeedKeys& keys) {
    m_bFileRefeedEnable = keys.YesNo("File Refeed Enable");
    m_nFileRefeedFormat = RefeedFormatOfWord(keys.Text("File Refeed Format", "Dial Global"), false);
    m_strFileRefeedFilename = keys.Text("File Refeed Filename", "W:\\Path\\Filename.ext");
}

void CFileRefeed::Send(IRefeedStory& story) {
    // A failed write is only reported on the story's log, and the next story tries again.
    if (m_bFileRefeedEnable && !WriteRefeedFile(m_strFileRefeedFilename, story.Text(m_nFileRefeedFormat, nullptr)))
        story.Log().AddStatusLine("Unable to write story to file: " + m_strFileRefeedFilename + "\n", true);
}

// Every target reads its keys, and later sends, in m_InOrder's order.
void CRefeedTargets::ReadSettings(const CRefeedKeys& keys) {
    for (CRefeedTarget* target : m_InOrder)
        target->ReadSettings(keys);
}

void CRefeedTargets::Send(IRefeedStory& story) {
    for (CRefeedTarget* target : m_InOrder)
        target->Send(story);
}

bool WriteRefeedFile(const std::string& pathText, std::string_view text) {
    const std::string path = platform::ToNativePath(pathText);
    // Only a file that another program holds exclusively is skipped; any other lease answer goes
    // on to the write.
    if (platform::LeaseProbe(path, platform::LeaseKind::Exclusive) == platform::LeaseState::InUse)
        return false;
    platform::File temp;
    // The new text is written to a temporary file beside the target; an empty path means none
    // could be made.
    const std::string tempPath = platform::OpenTempBeside(path, temp);
    if (tempPath.empty())
        return false;
    // Line ends become CR LF before the write.
    const std::string bytes = LineEndsToCrLf(text);
    // A failed write removes the temporary file, so none is left beside the target.
    if (!temp.Write(bytes.data(), bytes.size())) {
        temp.Close();
        platform::RemoveFile(tempPath);
        return false;
    }
    // The temporary file takes the target's place with mode 0644, and that result is the
    // function's.
    return platform::CommitReplacement(temp, tempPath, path, kRefeedFileMode);
}
