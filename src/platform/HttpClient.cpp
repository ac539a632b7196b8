/*
 * Performs HTTP and HTTPS GET requests through libcurl. HttpGet removes credentials from the URL
 * and holds a CurlInUse guard so that CleanupHttp cannot tear down the library mid-request. It
 * then configures an easy handle and streams the body through OnBody into the response, up to
 * byteLimit. OnProgress lets a shared atomic abort the transfer. HttpGetThread runs one HttpGet on
 * a worker thread, points the request's cancel at its own flag and hands the response back through
 * a mutex-guarded optional. The library state and the CA file path are process-wide, each behind
 * its own mutex.
 */
#include "platform/HttpClient.h"

#include "platform/ErrorText.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

namespace platform {

namespace {

// No web server worth reading sends a feed through more hops than this.
constexpr long kMaxRedirects = 10;

// The library is started for the first request and counts the requests running, so it is never
// cleaned up under one.
struct CurlLibrary {
    std::mutex mutex;
    bool ready = false;
    // Counts live CurlInUse guards that saw a ready library; CleanupHttp refuses while it is above
    // zero.
    int running = 0;
};

CurlLibrary& Library() {
    static CurlLibrary library;
    return library;
}

class CurlInUse {
public:
    CurlInUse() {
        CurlLibrary& library = Library();
        std::lock_guard lock(library.mutex);
        if (!library.ready)
            library.ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        m_ready = library.ready;
        if (m_ready)
            ++library.running;
    }
    // Only a guard that counted itself decrements, which keeps running balanced.
    ~CurlInUse() {
        if (!m_ready)
            return;
        CurlLibrary& library = Library();
        std::lock_guard lock(library.mutex);
        --library.running;
    }
    CurlInUse(const CurlInUse&) = delete;
    CurlInUse& operator=(const CurlInUse&) = delete;
    bool Ready() const { return m_ready; }

private:
    bool m_ready = false;
};

// Each request copies the path under the lock when it starts, so a later SetHttpCaFile affects
// only later requests.
struct CaFile {
    std::mutex mutex;
    std::string path;
};

CaFile& TrustedCaFile() {
    static CaFile caFile;
    return caFile;
}

// The overload is chosen by pointer type, so one deleter serves CurlPtr for every curl type used
// here.
struct CurlFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    void operator()(char* text) const { curl_free(text); }
};
template <typename T>
using CurlPtr = std::unique_ptr<T, CurlFree>;

// The URL as curl will request it, without credentials written into it; null when it is not an
// http or https URL. `secure` tells which of the two.
CurlPtr<CURLU> ParseHttpUrl(const std::string& text, bool& secure) {
    CurlPtr<CURLU> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    char* raw = nullptr;
    if (curl_url_get(url.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK)
        return nullptr;
    // Strings returned by curl_url_get belong to the caller and must be released with curl_free,
    // which CurlPtr<char> does.
    const CurlPtr<char> scheme(raw);
    if (EqualsNoCase(scheme.get(), "https"))
        secure = true;
    else if (EqualsNoCase(scheme.get(), "http"))
        secure = false;
    else
        return nullptr;
    // Clearing the user and password parts drops any "name:secret@" from the URL, so only
    // request.user and request.password are ever sent.
    curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
    curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
    return url;
}

struct Origin {
    bool secure = false;
    std::string host;
    std::string port;
};

std::optional<Origin> OriginOf(const std::string& text) {
    Origin origin;
    const CurlPtr<CURLU> url = ParseHttpUrl(text, origin.secure);
    char* host = nullptr;
    char* port = nullptr;
    if (!url || curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return std::nullopt;
    const CurlPtr<char> hostText(host);
    if (curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    const CurlPtr<char> portText(port);
    origin.host = hostText.get();
    // Lowercasing lets "Example.org" and "example.org" count as one host.
    for (char& c : origin.host)
        c = AsciiLower(c);
    origin.port = portText.get();
    return origin;
}

struct Transfer {
    CURL* easy = nullptr;
    std::string* body = nullptr;
    std::size_t limit = 0;
    bool stopped = false;  // we ended the transfer: the limit was reached or the answer is not a 200
};

// A nonzero return makes curl abort the transfer; HttpGet then reports Failed, because stopped
// stays false.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel->load() ? 1 : 0;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    Transfer& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    // Returning 0 makes curl end with a write error; stopped tells HttpGet that the error was
    // deliberate and the server did answer.
    if (status != 200) {
        transfer.stopped = true;
        return 0;  // nobody reads the body of a failed answer
    }
    // Room is the limit minus what is held, clamped at zero: with limit 100, a 90-byte body and a
    // 30-byte chunk, 10 bytes are taken and the transfer stops.
    const std::size_t room = transfer.limit - std::min(transfer.limit, transfer.body->size());
    const std::size_t taken = std::min(room, bytes);
    transfer.body->append(data, taken);
    if (taken < bytes)
        transfer.stopped = true;  // a short count ends the transfer
    return taken;
}

} // namespace

bool IsHttpUrl(const std::string& text) {
    bool secure = false;
    return ParseHttpUrl(text, secure) != nullptr;
}

// An unparsable URL matches nothing, not even itself.
bool SameHttpOrigin(const std::string& a, const std::string& b) {
    const std::optional<Origin> first = OriginOf(a);
    const std::optional<Origin> second = OriginOf(b);
    return first && second && first->secure == second->secure && first->host == second->host &&
           first->port == second->port;
}

void SetHttpCaFile(const std::string& path) {
    CaFile& caFile = TrustedCaFile();
    std::lock_guard lock(caFile.mutex);
    caFile.path = path;
}

bool CleanupHttp() {
    CurlLibrary& library = Library();
    // Holding the same mutex as CurlInUse means no request can start between the check and the
    // cleanup.
    std::lock_guard lock(library.mutex);
    if (library.running > 0)
        return false;
    if (library.ready)
        curl_global_cleanup();
    // Resetting ready makes the next CurlInUse run curl_global_init again.
    library.ready = false;
    return true;
}

HttpResponse HttpGet(const HttpRequest& request) {
    HttpResponse response;
    bool secure = false;
    CurlPtr<CURLU> url = ParseHttpUrl(request.url, secure);
    if (!url) {
        response.outcome = HttpResponse::BadUrl;
        return response;
    }
    // The guard lives until return, so CleanupHttp refuses for the whole transfer.
    const CurlInUse library;
    if (!library.Ready() || (request.cancel != nullptr && request.cancel->load()))
        return response;
    CurlPtr<CURL> easy(curl_easy_init());
    if (!easy)
        return response;
    CurlPtr<curl_slist> headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (headers)
        curl_slist_append(headers.get(), "Pragma: no-cache");
    std::string caFile;
    {
        CaFile& trusted = TrustedCaFile();
        std::lock_guard lock(trusted.mutex);
        caFile = trusted.path;
    }
    Transfer transfer{easy.get(), &response.body, request.byteLimit};

    CURL* e = easy.get();
    // Without signals, curl's timeouts can be used from any thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // From https only https redirects are allowed; from http, both are.
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, request.http10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_USERAGENT, request.agent.c_str());
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeoutMs));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeoutMs));
    if (!request.user.empty() || !request.password.empty()) {
        // Sent to the URL's own scheme, host and port only: curl drops them on a redirect elsewhere.
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(e, CURLOPT_USERNAME, request.user.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, request.password.c_str());
    }
    if (!caFile.empty()) {
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
        // Clearing CAPATH leaves the file's certificates as the only ones trusted.
        curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    }
    // A called-off request leaves at its next progress check.
    if (request.cancel != nullptr) {
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(request.cancel));
        // The transfer callback runs only when progress reporting is switched on.
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // Nor does it wait for a name lookup that hangs: that lookup's thread ends on its own.
        curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

    const CURLcode rc = curl_easy_perform(e);
    // A write error without stopped is a real failure; with it, the cut was ours and the answer
    // counts.
    if (rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && transfer.stopped)) {
        response.outcome = HttpResponse::Answered;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &response.status);
        // This keeps the rule that only a 200 answer carries a body.
        if (response.status != 200)
            response.body.clear();
        // A byteLimit of 0 accepts no bytes, so any 200 answer reports limitReached.
        response.limitReached = response.status == 200 && response.body.size() >= request.byteLimit;
    } else {
        response.body.clear();
        response.timedOut = rc == CURLE_OPERATION_TIMEDOUT;
        response.error = curl_easy_strerror(rc);
        long osError = 0;
        // The system error is appended when curl recorded one, giving text such as "Couldn't
        // connect to server: Connection refused".
        if (curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osError) == CURLE_OK && osError != 0)
            response.error += ": " + ErrorText(static_cast<int>(osError));
    }
    return response;
}

HttpGetThread::~HttpGetThread() { Stop(); }

bool HttpGetThread::Start(HttpRequest request) {
    if (m_bBusy || m_bCancel.load())
        return false;
    // Assigning to a thread that is still joinable would call std::terminate, so the previous
    // thread is joined first.
    if (m_Thread.joinable())
        m_Thread.join();  // the last request's thread, long over
    m_bBusy = true;
    // Pointing cancel at this object's flag lets RequestStop and Stop reach the running transfer.
    request.cancel = &m_bCancel;
    try {
        m_Thread = std::thread(&HttpGetThread::Run, this, std::move(request));
    } catch (const std::system_error&) {
        // No thread to be had: the request failed as one that got no answer.
        std::lock_guard lock(m_Mutex);
        // A response is still stored, so Take returns it and clears m_bBusy; Start therefore still
        // returns true.
        m_Response = HttpResponse{};
        m_Response->error = "no thread could be started for the request";
    }
    return true;
}

void HttpGetThread::Run(HttpRequest request) {
    HttpResponse response = HttpGet(request);
    std::lock_guard lock(m_Mutex);
    // The response is stored only after HttpGet finishes, so Ready turns true exactly once per
    // request.
    m_Response = std::move(response);
}

bool HttpGetThread::Ready() const {
    std::lock_guard lock(m_Mutex);
    return m_Response.has_value();
}

std::optional<HttpResponse> HttpGetThread::Take() {
    std::optional<HttpResponse> response;
    {
        std::lock_guard lock(m_Mutex);
        // Swapping empties the slot, so each response is taken only once.
        response.swap(m_Response);
    }
    // m_bBusy is cleared only when a response was taken, so calling Take during a run leaves Start
    // refused.
    if (response)
        m_bBusy = false;
    return response;
}

void HttpGetThread::Stop() {
    RequestStop();
    // Join waits until curl notices the flag at a progress check, or until its time-outs run out.
    if (m_Thread.joinable())
        m_Thread.join();
}

} // namespace platform
