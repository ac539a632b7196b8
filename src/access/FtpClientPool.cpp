#include "access/FtpClientPool.h"

#include "foundation/Globals.h"
#include "platform/Clock.h"

#include <algorithm>
#include <optional>

namespace {

// The run's clients. At exit they are let go without a word to their servers.
struct ClientPool {
    std::vector<std::unique_ptr<CFtpClient>> clients;
    std::optional<std::uint64_t> lastActivityMs;  // monotonic: a wall clock set back must not stall us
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

} // namespace

std::vector<std::unique_ptr<CFtpClient>>& FtpClientPool() { return Pool().clients; }

void NoteFtpActivity() { Pool().lastActivityMs = platform::Clock().MonotonicMs(); }

void Throttle() {
    platform::IClock& clock = platform::Clock();
    const std::uint64_t delayMs = static_cast<std::uint64_t>(g_nFtpDelaySeconds) * 1000;
    if (const std::optional<std::uint64_t> last = Pool().lastActivityMs) {
        const std::uint64_t now = clock.MonotonicMs();
        const std::uint64_t elapsed = now >= *last ? now - *last : 0;
        if (elapsed < delayMs)
            clock.SleepMs(static_cast<std::uint32_t>(std::min(delayMs, delayMs - elapsed)));
    }
    NoteFtpActivity();
}

CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password) {
    auto& clients = Pool().clients;
    const auto match = std::find_if(clients.begin(), clients.end(), [&](const std::unique_ptr<CFtpClient>& client) {
        return client->m_bLoggedOn && client->m_strHost == server && client->m_nPort == port &&
               client->m_strUser == user && client->m_strPassword == password;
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
    auto client = std::make_unique<CFtpClient>();
    if (!client->LogOnToServer(server, port, user, password, ""))
        return nullptr;
    NoteFtpActivity();
    clients.push_back(std::move(client));
    return clients.back().get();
}

void CloseFtpClientPool() {
    ClientPool& pool = Pool();
    for (auto& client : pool.clients)
        client->LogOff();
    pool.clients.clear();
    pool.lastActivityMs.reset();
}
