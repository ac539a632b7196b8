// The refeed step of a good story: its texts in the targets' formats, and its URL requests and
// their trace lines.
#include "nowplaying/RefeedSenders.h"

#include "capture/WireService.h"
#include "foundation/StatusLog.h"
#include "nowplaying/RefeedFormat.h"
#include "nowplaying/UrlRefeedRequests.h"
#include "platform/FileSystem.h"

#include <algorithm>

namespace {

// The literal that replaces user information and the values of masked query keys.
constexpr const char* kMask = "***";

// The key is compared without regard to case, so "PASSWORD=" and "PartnerKey=" values are masked
// as well; every other key keeps its value.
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
        // A '@' that appears only in the path or query lies at or past `end`, so it leaves the URL
        // unchanged.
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
        // A pair with no '=' is kept whole. For "?a=1&password=x&pw", the result is
        // "?a=1&password=***&pw".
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

// The story of one refeed step: its texts from the formats, its URL requests on the station's
// threads, each traced in the daily log.
class CRefeedStory : public IRefeedStory {
public:
    // The story holds references and a view, not copies. It must not outlive the service, the raw
    // block, the request list or the log it was built on.
    CRefeedStory(const CWireService& service, std::string_view rawBlock, CUrlRefeedRequests& urlRequests,
                 CStatusLog& log)
        : m_Service(service), m_RawBlock(rawBlock), m_UrlRequests(urlRequests), m_Log(log) {}

    std::string Text(int format, const tagURL_REFEED_STRUCT* record) const override {
        return FormatRefeed(m_Service, format, record, m_RawBlock);
    }
    // The trace line is queued for every outcome: started, not http, or dropped. The status line
    // comes only on FirstDrop, so a run of drops shows one line until a request starts again.
    void StartUrlRefeed(int format, const std::string& url) override {
        if (m_UrlRequests.StartUrlRefeed(url) == CUrlRefeedRequests::Start::FirstDrop)
            m_Log.AddStatusLine("Unable to start URL Refeed: " + std::to_string(CUrlRefeedRequests::kMaxInFlight) +
                                    " requests are still running",
                                true);
        m_Log.QueueLogFileLine(UrlRefeedTraceLine(format, url));
    }
    CStatusLog& Log() const override { return m_Log; }

private:
    const CWireService& m_Service;
    std::string_view m_RawBlock;
    CUrlRefeedRequests& m_UrlRequests;
    CStatusLog& m_Log;
};

} // namespace

// Turning CR and LF into escapes keeps each URL refeed on a single line of the daily log.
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

void SendRefeeds(CWireService& service, std::string_view rawBlock, CUrlRefeedRequests& urlRequests, CStatusLog& log) {
    // The story lives on this stack frame, so the targets may use it only while Send runs.
    CRefeedStory story(service, rawBlock, urlRequests, log);
    service.m_RefeedTargets.Send(story);
}
