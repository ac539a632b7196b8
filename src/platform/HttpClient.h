#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

// One HTTP or HTTPS GET, run to its end on the calling thread (any thread).
struct HttpRequest {
    static constexpr std::uint32_t kConnectTimeoutMs = 10000;
    static constexpr std::uint32_t kTimeoutMs = 30000;

    std::string url;       // http: or https:, the port written in it or the scheme's own
    std::string agent;     // User-Agent
    std::string user;      // Basic authentication when either is given; credentials written into
    std::string password;  // the URL itself are never sent
    std::size_t byteLimit = 0;  // the body is cut here, and the cut still counts as an answer
    bool http10 = false;
    // Bounds for a server that never answers or stalls half-way, so a caller never hangs for good.
    std::uint32_t connectTimeoutMs = kConnectTimeoutMs;
    std::uint32_t timeoutMs = kTimeoutMs;
    // When given and set, a running request gives up at its next progress check (within about a
    // second), as Failed.
    const std::atomic<bool>* cancel = nullptr;
};

struct HttpResponse {
    enum Outcome {
        Answered,  // the server answered: see status
        BadUrl,    // not an http or https URL we can read
        Failed,    // no answer: lookup, connect, TLS, a refused redirect, a broken or stalled transfer
    };
    Outcome outcome = Failed;
    long status = 0;        // of the last answer, after redirects
    std::string body;       // only of a 200 answer, at most byteLimit bytes
    bool limitReached = false;  // the body filled byteLimit
    bool timedOut = false;      // Failed because a time-out ran out
    std::string error;          // Failed: what went wrong, in words ("Couldn't connect to server: Connection refused")
};

// Redirects are followed among http and https, never from https down to http. TLS is verified
// against the system's trusted certificates; no cache lies in between ("no-cache" is asked of
// proxies too); the system's proxy settings (http_proxy, https_proxy, no_proxy) apply.
HttpResponse HttpGet(const HttpRequest& request);

// One GET at a time on a thread of its own, for a caller that must never wait on a server (the
// station's tick). The request is a copy; the response comes back through a locked slot. Only the
// owner's thread calls these; the destructor stops and joins.
class HttpGetThread {
public:
    HttpGetThread() = default;
    ~HttpGetThread();
    HttpGetThread(const HttpGetThread&) = delete;
    HttpGetThread& operator=(const HttpGetThread&) = delete;

    // Starts the request and returns at once; its own cancel gives way to this object's. False,
    // with nothing started, while an earlier response is not taken yet or once a stop was asked.
    bool Start(HttpRequest request);
    // A request was started and its response not taken yet.
    bool Busy() const { return m_bBusy; }
    // The response is there to be taken.
    bool Ready() const;
    // The response, once; none while the request runs or when none was started.
    std::optional<HttpResponse> Take();
    // Calls off a running request without waiting for it: it ends at its next progress check. No
    // request starts afterwards.
    void RequestStop() { m_bCancel = true; }
    bool StopRequested() const { return m_bCancel.load(); }
    // RequestStop, then waits for the thread to end.
    void Stop();

private:
    void Run(HttpRequest request);

    mutable std::mutex m_Mutex;
    std::optional<HttpResponse> m_Response;  // under m_Mutex
    std::atomic<bool> m_bCancel{false};
    bool m_bBusy = false;
    std::thread m_Thread;
};

// An http or https URL that HttpGet would request; anything else it answers with BadUrl.
bool IsHttpUrl(const std::string& text);

// Both are http or https URLs of the same scheme, host (any case) and port (the scheme's own when
// none is written).
bool SameHttpOrigin(const std::string& a, const std::string& b);

// Trust only this PEM file's certificates instead of the system store, for every later request;
// empty goes back to the system store. For tests with their own certificate.
void SetHttpCaFile(const std::string& path);

// Releases what the HTTP layer set up once no request is running: false, with nothing released,
// while one still is. A later request sets it up again.
bool CleanupHttp();

} // namespace platform
