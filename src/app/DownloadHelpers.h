#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "capture/ServiceContext.h"

// The download helper processes the feed readers start: the program gets the file's address, the
// destination folder, the user and the password as "Key=value" arguments (the password too: that
// is the helper's contract). Nothing waits for a helper, but ended ones are reaped at every pass;
// an address is never handed to a second helper while the first still runs, and at most
// kMaxRunning run at once. A request that cannot start now waits for a later pass.
class CDownloadHelpers {
public:
    static constexpr std::size_t kMaxRunning = 8;

    // `program` is the helper's path at the OS boundary.
    void Request(const std::string& program, const DownloadRequest& request);
    // Reaps the helpers that ended and starts waiting requests while there is room.
    void Pass();

    std::size_t Running() const { return m_running.size(); }
    std::size_t Waiting() const { return m_waiting.size(); }

private:
    struct Job {
        std::string program;
        DownloadRequest request;
    };
    struct Helper {
        int pid;
        std::string address;
    };

    void Reap();
    bool IsRunning(const std::string& address) const;
    // False when it must wait; a helper that cannot be started at all is given up silently.
    bool TryStart(const Job& job);

    std::vector<Helper> m_running;
    std::deque<Job> m_waiting;
};
