#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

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
};

// Redirects are followed among http and https, never from https down to http. TLS is verified
// against the system's trusted certificates; no cache lies in between ("no-cache" is asked of
// proxies too); the system's proxy settings (http_proxy, https_proxy, no_proxy) apply.
HttpResponse HttpGet(const HttpRequest& request);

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
