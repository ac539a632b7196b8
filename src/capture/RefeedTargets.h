#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/Refeed.h"

class CComPort;
class CStatusLog;

// The refeed targets of a service: the COM, UDP, URL and File targets, each with the keys it reads
// at start-up and the way it sends a good story.

// One good story on its way to the targets, as the layer that formats refeeds and runs the URL
// requests hands it over.
class IRefeedStory {
public:
    virtual ~IRefeedStory() = default;
    // The text the story gives in `format`; a URL target passes its record, the others none.
    virtual std::string Text(int format, const tagURL_REFEED_STRUCT* record) const = 0;
    // Starts the request of one URL refeed and returns at once.
    virtual void StartUrlRefeed(int format, const std::string& url) = 0;
    // Where a target says it could not send.
    virtual CStatusLog& Log() const = 0;
};

// A service's section of the settings file, as the targets read it: missing keys are written back
// with their defaults unless a read says otherwise.
class CRefeedKeys {
public:
    using ReportInvalid = std::function<void(const std::string& key, const std::string& value)>;

    CRefeedKeys(std::string section, std::string iniPath, ReportInvalid reportInvalid)
        : m_Section(std::move(section)), m_IniPath(std::move(iniPath)), m_ReportInvalid(std::move(reportInvalid)) {}

    std::string Text(const std::string& key, const std::string& defaultValue, bool forceWrite = true) const;
    std::uint8_t YesNo(const std::string& key) const;
    int Number(const std::string& key, int defaultValue) const;
    void Write(const std::string& key, const std::string& value) const;
    // The value of key cannot be used: "Invalid INI setting: %s" where the service has a station.
    void ReportInvalidSetting(const std::string& key, const std::string& value) const { m_ReportInvalid(key, value); }
    const std::string& Section() const { return m_Section; }

private:
    std::string m_Section;
    std::string m_IniPath;
    ReportInvalid m_ReportInvalid;
};

class CRefeedTarget {
public:
    virtual ~CRefeedTarget() = default;
    virtual void ReadSettings(const CRefeedKeys& keys) = 0;
    // Sends the story when the target is enabled.
    virtual void Send(IRefeedStory& story) = 0;
};

// The story out of another serial port.
class CComRefeed : public CRefeedTarget {
public:
    // The last COM refeed text is kept, at most this many bytes.
    static constexpr int kComRefeedTextSize = 300;

    CComRefeed();
    ~CComRefeed() override;
    CComRefeed(const CComRefeed&) = delete;
    CComRefeed& operator=(const CComRefeed&) = delete;

    // The port is opened only when the target is enabled, and stays open for the service's life.
    void ReadSettings(const CRefeedKeys& keys) override;
    // Needs an open port; a write the port refuses changes nothing for the other targets. A port
    // whose line was lost is opened again first, when that is due.
    void Send(IRefeedStory& story) override;

    std::uint8_t m_bComRefeedEnable = 0;
    int m_nComRefeedFormat = kRefeedDialGlobal;
    int m_nComRefeedPort = 0;
    std::unique_ptr<CComPort> m_pComRefeedPort;  // made when the COM refeed is enabled
    std::string m_strPortOwner;                  // whose port, in its status lines
    std::array<char, kComRefeedTextSize> m_szComRefeedText{};
    int m_nComRefeedTextLen = 0;
};

// The story as one datagram.
class CUdpRefeed : public CRefeedTarget {
public:
    void ReadSettings(const CRefeedKeys& keys) override;
    void Send(IRefeedStory& story) override;

    std::uint8_t m_bUdpRefeedEnable = 0;
    std::string m_strUdpRefeedAddress;
    int m_nUdpRefeedPort = 0;
    int m_nUdpRefeedFormat = kRefeedDialGlobal;
};

// The story as a request to every numbered URL refeed in turn, each record with its own format.
class CUrlRefeed : public CRefeedTarget {
public:
    void ReadSettings(const CRefeedKeys& keys) override;
    void Send(IRefeedStory& story) override;

    std::uint8_t m_bUrlRefeedEnable = 0;
    std::vector<std::unique_ptr<tagURL_REFEED_STRUCT>> m_UrlRefeeds;
};

// The story as the whole content of a file that a display reads.
class CFileRefeed : public CRefeedTarget {
public:
    void ReadSettings(const CRefeedKeys& keys) override;
    // A file held open elsewhere is reported; the next story tries again.
    void Send(IRefeedStory& story) override;

    std::uint8_t m_bFileRefeedEnable = 0;
    int m_nFileRefeedFormat = kRefeedDialGlobal;
    std::string m_strFileRefeedFilename;
};

// The four targets, in the order they read their keys and send a story.
class CRefeedTargets {
public:
    CRefeedTargets() = default;
    CRefeedTargets(const CRefeedTargets&) = delete;
    CRefeedTargets& operator=(const CRefeedTargets&) = delete;

    void ReadSettings(const CRefeedKeys& keys);
    void Send(IRefeedStory& story);

    CComRefeed m_Com;
    CUdpRefeed m_Udp;
    CUrlRefeed m_Url;
    CFileRefeed m_File;

private:
    const std::array<CRefeedTarget*, 4> m_InOrder{&m_Com, &m_Udp, &m_Url, &m_File};
};

// Replaces the file with text, its line ends CR LF, through a temporary file renamed over it, so
// a reader never sees half a message. False when another process holds the file open, or it
// cannot be written.
bool WriteRefeedFile(const std::string& pathText, std::string_view text);
