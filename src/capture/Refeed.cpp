// The refeed fields, the format words and the refeed keys every service reads at start-up.
#include "capture/Refeed.h"

#include "capture/ComPort.h"
#include "capture/SerialInput.h"
#include "capture/WireService.h"
#include "foundation/Settings.h"
#include "platform/FileSystem.h"
#include "platform/Profile.h"

#include <array>
#include <string>

namespace {

using Member = std::string tagRefeedFields::*;
constexpr std::array<Member, tagRefeedFields::kFieldCount> kFieldMembers = {
    &tagRefeedFields::m_strArtist,   &tagRefeedFields::m_strDescription, &tagRefeedFields::m_strAlbum,
    &tagRefeedFields::m_strLengthInSeconds, &tagRefeedFields::m_strUserName, &tagRefeedFields::m_strPassword,
    &tagRefeedFields::m_strFile,     &tagRefeedFields::m_strCategory,    &tagRefeedFields::m_strStatus,
    &tagRefeedFields::m_strOutCue,   &tagRefeedFields::m_strYear,        &tagRefeedFields::m_strISRC,
    &tagRefeedFields::m_strISCII,    &tagRefeedFields::m_strLabel,       &tagRefeedFields::m_strTag1,
};

struct FormatWord {
    const char* word;
    int format;
    bool urlOnly;
};
constexpr FormatWord kFormatWords[] = {
    {"None", kRefeedNone, false},          {"Dial Global", kRefeedDialGlobal, false},
    {"Same", kRefeedSame, false},          {"Live365", kRefeedLive365, false},
    {"FreeStreams", kRefeedFreeStreams, false}, {"Inovonics_DPS", kRefeedInovonicsDps, false},
    {"SecureNet", kRefeedSecureNet, false}, {"SAM", kRefeedSam, true},
    {"ANDO", kRefeedAndo, true},           {"Triton", kRefeedTriton, true},
    {"TuneIn", kRefeedTuneIn, true},
};

const FormatWord* FindFormatWord(std::string_view word, bool bUrl) {
    for (const FormatWord& entry : kFormatWords)
        if ((bUrl || !entry.urlOnly) && platform::EqualsNoCase(std::string(word), entry.word))
            return &entry;
    return nullptr;
}

constexpr const char* kComRefeedComment = "COM Refeed = Sending the incoming stories back out a different COM port.";
constexpr const char* kUrlFormatComment =
    "Supported formats are: None, Dial Global, Same, Live365, FreeStreams, Inovonics_DPS, SecureNet, ANDO, Triton, "
    "SAM, TuneIn";
constexpr const char* kNotYetWritten = "Not Yet Written";
// Linux only, so read without write-back: the song-report host of the Live365 format.
constexpr const char* kLive365HostKey = "Live365 Song Report Host";
constexpr const char* kLive365DefaultHost = "www.live365.com";

} // namespace

std::string& tagRefeedFields::Field(int index) { return this->*kFieldMembers[static_cast<std::size_t>(index)]; }

const std::string& tagRefeedFields::Field(int index) const {
    return this->*kFieldMembers[static_cast<std::size_t>(index)];
}

void tagRefeedFields::ClearFields() {
    for (Member member : kFieldMembers)
        (this->*member).clear();
}

int RefeedFormatOfWord(std::string_view word, bool bUrl) {
    const FormatWord* entry = FindFormatWord(word, bUrl);
    return entry != nullptr ? entry->format : kRefeedNone;
}

bool IsRefeedFormatWord(std::string_view word, bool bUrl) { return FindFormatWord(word, bUrl) != nullptr; }

void CWireService::ReadRefeedSettings(const std::string& section, const std::string& ini) {
    auto text = [&](const std::string& key, const std::string& defaultValue, bool forceWrite = true) {
        return GetIniString(section, key, defaultValue, ini, forceWrite);
    };
    auto yesNo = [&](const char* key) { return GetIniBool(section, key, false, ini, true) ? std::uint8_t{1} : std::uint8_t{0}; };

    text("COM Refeed Comment1", kComRefeedComment);
    m_bComRefeedEnable = yesNo("COM Refeed Enable");
    m_nComRefeedFormat = RefeedFormatOfWord(text("COM Refeed Format", "Dial Global"), false);
    m_pComRefeedPort.reset();
    if (m_bComRefeedEnable) {
        const std::string spec = text("COM Refeed Port", "1,9600,n,8,1");
        auto port = std::make_unique<CComPort>();
        // Nobody reads what the far end sends back.
        port->SetInputFifoLimit(1);
        SerialSpec fields;
        if (OpenPortFromSpec(*port, spec, &fields)) {
            m_nComRefeedPort = fields.port;
            m_pComRefeedPort = std::move(port);
        } else {
            ReportInvalidSetting(spec);
        }
    }

    m_bUdpRefeedEnable = yesNo("UDP Refeed Enable");
    m_strUdpRefeedAddress = text("UDP Refeed TCPIP Address", "127.0.0.1");
    m_nUdpRefeedPort = GetIniInt(section, "UDP Refeed TCPIP Port", 61000, ini, true);
    const std::string udpWord = text("UDP Refeed Format", "Dial Global");
    m_nUdpRefeedFormat = RefeedFormatOfWord(udpWord, false);
    if (!IsRefeedFormatWord(udpWord, false))
        platform::WritePrivateProfileString(section, "UDP Refeed Format", "None", ini);

    m_bUrlRefeedEnable = yesNo("URL Refeed Enable");
    platform::WritePrivateProfileString(section, "URL Refeed Format Comment", kUrlFormatComment, ini);
    // Older files name a single URL refeed without a number: it becomes the first numbered one.
    if (text("URL Refeed1 Format", kNotYetWritten, false) == kNotYetWritten) {
        platform::WritePrivateProfileString(section, "URL Refeed1 Format", text("URL Refeed Format", "None", false), ini);
        platform::WritePrivateProfileString(section, "URL Refeed1 Affiliate ID",
                                            text("URL Refeed Affiliate ID", "", false), ini);
        platform::WritePrivateProfileString(section, "URL Refeed1 Base URL", text("URL Refeed Base URL", "", false), ini);
    }
    m_UrlRefeeds.clear();
    m_pCurUrlRefeed = nullptr;
    for (int n = 1;; ++n) {
        const std::string key = "URL Refeed" + std::to_string(n) + " ";
        const std::string word = text(key + "Format", "None");
        if (word == "None")
            break;
        auto record = std::make_unique<tagURL_REFEED_STRUCT>();
        record->nFormat = RefeedFormatOfWord(word, true);
        record->strAffiliateID = text(key + "Affiliate ID", "");
        record->strBaseURL = text(key + "Base URL", "");
        record->strPartnerID = text(key + "Partner ID", "");
        record->strPartnerKey = text(key + "Partner Key", "");
        m_UrlRefeeds.push_back(std::move(record));
    }

    m_bFileRefeedEnable = yesNo("File Refeed Enable");
    m_nFileRefeedFormat = RefeedFormatOfWord(text("File Refeed Format", "Dial Global"), false);
    m_strFileRefeedFilename = text("File Refeed Filename", "W:\\Path\\Filename.ext");

    m_strLive365Host =
        platform::GetPrivateProfileString(section, kLive365HostKey, kLive365DefaultHost, kIniValueBufferSize, ini);
}
