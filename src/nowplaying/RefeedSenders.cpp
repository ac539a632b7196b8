// The refeed senders: COM, UDP, URL and File targets of a service's good stories.
#include "nowplaying/RefeedSenders.h"

#include "access/UdpSender.h"
#include "capture/ComPort.h"
#include "capture/WireService.h"
#include "foundation/FileString.h"
#include "foundation/StatusLog.h"
#include "nowplaying/RefeedFormat.h"
#include "nowplaying/UrlRefeedRequests.h"
#include "platform/FileSystem.h"
#include "platform/LeaseProbe.h"
#include "platform/NativePath.h"

#include <algorithm>
#include <cstring>

namespace {

// Displays and other stations read the file: it is not kept to ourselves.
constexpr mode_t kRefeedFileMode = 0644;
constexpr const char* kMask = "***";

bool IsMaskedKey(std::string_view key) {
    const std::string name(key);
    return platform::EqualsNoCase(name, "password") || platform::EqualsNoCase(name, "partnerKey");
}

// The URL with its user information and the secret query values masked.
std::string MaskedUrl(std::string_view url) {
    std::string out(url);
    const std::size_t scheme = out.find("://");
    if (scheme != std::string::npos) {
        const std::size_t authority = scheme + 3;
        const std::size_t end = std::min(out.find_first_of("/?#", authority), out.size());
        const std::size_t at = out.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= authority && at < end)
            out.replace(authority, at - authority, kMask);
    }
    const std::size_t query = out.find('?');
    if (query == std::string::npos)
        return out;
    std::string masked = out.substr(0, query + 1);
    for (std::size_t at = query + 1; at <= out.size();) {
        const std::size_t end = std::min(out.find('&', at), out.size());
        const std::string_view pair = std::string_view(out).substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && IsMaskedKey(pair.substr(0, equals)))
            masked.append(pair.substr(0, equals + 1)).append(kMask);
        else
            masked.append(pair);
        if (end < out.size())
            masked += '&';
        at = end + 1;
    }
    return masked;
}

void SendComRefeed(CWireService& service, std::string_view rawBlock) {
    CComPort* port = service.m_pComRefeedPort.get();
    if (!service.m_bComRefeedEnable || port == nullptr || !port->IsOpen())
        return;
    const std::string text = FormatRefeed(service, service.m_nComRefeedFormat, nullptr, rawBlock);
    const std::size_t count = std::min<std::size_t>(text.size(), CWireService::kComRefeedTextSize);
    std::memcpy(service.m_szComRefeedText.data(), text.data(), count);
    service.m_nComRefeedTextLen = static_cast<int>(count);
    // A write the port refuses changes nothing for the other targets.
    port->Write(reinterpret_cast<const std::uint8_t*>(service.m_szComRefeedText.data()), service.m_nComRefeedTextLen);
}

void SendUrlRefeeds(CWireService& service, std::string_view rawBlock, CUrlRefeedRequests& urlRequests,
                    CStatusLog& log) {
    for (const auto& record : service.m_UrlRefeeds) {
        service.m_pCurUrlRefeed = record.get();
        record->strURL = FormatRefeed(service, record->nFormat, record.get(), rawBlock);
        if (urlRequests.StartUrlRefeed(record->strURL) == CUrlRefeedRequests::Start::FirstDrop)
            log.AddStatusLine("Unable to start URL Refeed: " + std::to_string(CUrlRefeedRequests::kMaxInFlight) +
                                  " requests are still running",
                              true);
        log.QueueLogFileLine(UrlRefeedTraceLine(record->nFormat, record->strURL));
    }
}

} // namespace

std::string UrlRefeedTraceLine(int format, std::string_view url) {
    std::string line = "URL Refeed: format=" + std::to_string(format) + ", ";
    for (char c : MaskedUrl(url)) {
        if (c == '\r')
            line += "\\r";
        else if (c == '\n')
            line += "\\n";
        else
            line += c;
    }
    return line;
}

bool WriteRefeedFile(const std::string& pathText, std::string_view text) {
    const std::string path = platform::ToNativePath(pathText);
    if (platform::LeaseProbe(path, platform::LeaseKind::Exclusive) == platform::LeaseState::InUse)
        return false;
    platform::File temp;
    const std::string tempPath = platform::OpenTempBeside(path, temp);
    if (tempPath.empty())
        return false;
    const std::string bytes = LineEndsToCrLf(text);
    if (!temp.Write(bytes.data(), bytes.size())) {
        temp.Close();
        platform::RemoveFile(tempPath);
        return false;
    }
    return platform::CommitReplacement(temp, tempPath, path, kRefeedFileMode);
}

void SendRefeeds(CWireService& service, std::string_view rawBlock, CUrlRefeedRequests& urlRequests, CStatusLog& log) {
    SendComRefeed(service, rawBlock);
    if (service.m_bUdpRefeedEnable)
        SendUdpDatagram(service.m_strUdpRefeedAddress, service.m_nUdpRefeedPort,
                        FormatRefeed(service, service.m_nUdpRefeedFormat, nullptr, rawBlock));
    if (service.m_bUrlRefeedEnable)
        SendUrlRefeeds(service, rawBlock, urlRequests, log);
    if (service.m_bFileRefeedEnable &&
        !WriteRefeedFile(service.m_strFileRefeedFilename,
                         FormatRefeed(service, service.m_nFileRefeedFormat, nullptr, rawBlock)))
        log.AddStatusLine("Unable to write story to file: " + service.m_strFileRefeedFilename + "\n", true);
}
