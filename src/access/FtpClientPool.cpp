#include "access/FtpClientPool.h"

#include "foundation/Globals.h"
#include "platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <tuple>

namespace {

// How often a pause looks for a stop request.
constexpr std::uint32_t kStopCheckMs = 50;

// A logon that failed: not again before retryAtMs.
struct LogonBackoff {
    std::uint64_t pauseMs = 0;
    std::uint64_t retryAtMs = 0;
};
// Host, port, user and password, as the pool tells its sessions apart: a wrong password must not
// hold up the right one.
using LogonKey = std::tuple<std::string, std::uint16_t, std::string, std::string>;

// The run's clients. At exit they are let go without a word to their servers.
struct ClientPool {
    std::vector<std::unique_ptr<CFtpClient>> clients;
    std::optional<std::uint64_t> lastActivityMs;  // monotonic: a wall clock set back must not stall us
    std::map<LogonKey, LogonBackoff> backoff;
    // Commands sent in all, and how many had gone when a throttle last paused: throttles with no
    // command between them wait once.
    std::uint64_t commandsSent = 0;
    std::optional<std::uint64_t> commandsAtThrottle;
    ~ClientPool() {
        for (auto& client : clients) {
            client->CloseSockets();
            client->m_bLoggedOn = false;
        }
    }
};

ClientPool& Pool() {
    static ClientPool pool;
    return pool;
}

std::atomic<bool> g_bFtpStopRequested{false};

} // namespace

std::vector<std::unique_ptr<CFtpClient>>& FtpClientPool() { return Pool().clients; }

void NoteFtpActivity() { Pool().lastActivityMs = platform::Clock().MonotonicMs(); }

void PauseFtp(std::uint32_t ms) {
    platform::IClock& clock = platform::Clock();
    while (ms > 0 && !FtpStopRequested()) {
        const std::uint32_t slice = std::min(ms, kStopCheckMs);
        clock.SleepMs(slice);
        ms -= slice;
    }
}

void NoteFtpCommand() { ++Pool().commandsSent; }

void Throttle() {
    ClientPool& pool = Pool();
    // An operation's steps (the pool's look at its client, the operation itself) pace it once.
    if (pool.commandsAtThrottle == pool.commandsSent)
        return;
    pool.commandsAtThrottle = pool.commandsSent;
    const std::uint64_t delayMs = static_cast<std::uint64_t>(g_nFtpDelaySeconds) * 1000;
    if (const std::optional<std::uint64_t> last = pool.lastActivityMs) {
        const std::uint64_t now = platform::Clock().MonotonicMs();
        const std::uint64_t elapsed = now >= *last ? now - *last : 0;
        if (elapsed < delayMs)
            PauseFtp(static_cast<std::uint32_t>(delayMs - elapsed));
    }
    NoteFtpActivity();
}

CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password) {
    if (FtpStopRequested())
        return nullptr;
    ClientPool& pool = Pool();
    auto& clients = pool.clients;
    const auto sameSession = [&](const std::unique_ptr<CFtpClient>& client) {
        return client->m_strHost == server && client->m_nPort == port && client->m_strUser == user &&
               client->m_strPassword == password;
    };
    const auto match = std::find_if(clients.begin(), clients.end(), [&](const std::unique_ptr<CFtpClient>& client) {
        return client->m_bLoggedOn && sameSession(client);
    });
    if (match != clients.end()) {
        Throttle();
        CFtpClient& client = **match;
        const std::uint64_t now = GetTickCount64Wrap();
        if (now < client.m_tLastCommand + kFtpIdleCheckMs || client.FtpCommand("NOOP", 2))
            return &client;
        // Its connection died while it was idle: a fresh logon takes its place.
        client.LogOff();
        clients.erase(match);
    }

    platform::IClock& clock = platform::Clock();
    const LogonKey key{server, port, user, password};
    if (const auto paused = pool.backoff.find(key);
        paused != pool.backoff.end() && clock.MonotonicMs() < paused->second.retryAtMs)
        return nullptr;
    // A client whose session ended (a reply that came too late) logs on again where it stands,
    // so that a listing still walking it keeps its client.
    const auto ended = std::find_if(clients.begin(), clients.end(), [&](const std::unique_ptr<CFtpClient>& client) {
        return !client->m_bLoggedOn && sameSession(client);
    });
    std::unique_ptr<CFtpClient> fresh;
    CFtpClient* client = ended != clients.end() ? ended->get() : (fresh = std::make_unique<CFtpClient>()).get();
    if (!client->LogOnToServer(server, port, user, password, "")) {
        // A stop request is no fault of the server's.
        if (!FtpStopRequested()) {
            LogonBackoff& backoff = pool.backoff[key];
            const std::uint64_t firstMs = static_cast<std::uint64_t>(g_nFtpDelaySeconds) * 1000;
            backoff.pauseMs = backoff.pauseMs == 0 ? firstMs : std::min(backoff.pauseMs * 2, kFtpLogonBackoffMaxMs);
            backoff.retryAtMs = clock.MonotonicMs() + backoff.pauseMs;
        }
        return nullptr;
    }
    pool.backoff.erase(key);
    NoteFtpActivity();
    if (fresh)
        clients.push_back(std::move(fresh));
    return client;
}

void CloseFtpClientPool() {
    ClientPool& pool = Pool();
    for (auto& client : pool.clients)
        client->LogOff();
    pool.clients.clear();
    pool.lastActivityMs.reset();
    pool.backoff.clear();
    pool.commandsAtThrottle.reset();
}

void RequestFtpStop() { g_bFtpStopRequested.store(true); }

bool FtpStopRequested() { return g_bFtpStopRequested.load(); }

void ResetFtpStop() { g_bFtpStopRequested.store(false); }
