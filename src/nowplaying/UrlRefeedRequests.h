#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The station's URL refeed requests: each runs on a short-lived thread of its own with its own
// copy of the URL, so a slow or silent server never holds up the timer tick. At most
// kMaxInFlight run at once; at exit the running ones get a short grace before they are called off.
class CUrlRefeedRequests {
public:
    static constexpr int kMaxInFlight = 32;
    static constexpr std::uint32_t kConnectTimeoutMs = 30000;
    static constexpr std::uint32_t kTimeoutMs = 60000;
    static constexpr std::uint32_t kExitGraceMs = 2000;

    enum class Start {
        Started,
        NotHttp,    // only http and https URLs are requested
        FirstDrop,  // kMaxInFlight were running, and a request started since the last drop
        Dropped,    // kMaxInFlight were running, again
    };

    CUrlRefeedRequests();
    // Runs Shutdown.
    ~CUrlRefeedRequests();
    CUrlRefeedRequests(const CUrlRefeedRequests&) = delete;
    CUrlRefeedRequests& operator=(const CUrlRefeedRequests&) = delete;

    // Starts the request and returns at once; the answer is never read.
    Start StartUrlRefeed(const std::string& url);
    int Running() const;
    // Waits up to kExitGraceMs (platform::Clock() time) for the running requests, calls off the
    // rest and waits for their threads to end. True when none is left, so the HTTP layer may go.
    bool Shutdown();

private:
    struct Shared {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int running = 0;
        std::atomic<bool> cancel{false};
    };
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    static void HitUrlThreadProc(std::shared_ptr<Shared> shared, std::shared_ptr<std::atomic<bool>> done,
                                 std::string url);
    bool WaitUntilIdle(std::uint64_t deadline);
    // Joins the threads whose request is over (all of them with bAll), so none outlives the HTTP
    // layer's clean-up with its per-thread state.
    void JoinWorkers(bool bAll);

    std::shared_ptr<Shared> m_Shared;
    std::vector<Worker> m_Workers;
    bool m_bDropping = false;
};
