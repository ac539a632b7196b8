#include "support/FtpPool.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// The pool's sessions and their locks, which only the pool's own code reaches otherwise.
class FtpPoolTestAccess {
public:
    // Each session of the pool, held by this thread meanwhile. One another thread keeps held past
    // kWaitLimit of real time (a test's clock may stand still) is a failure and left alone.
    static void ForEachHeld(const std::function<void(CFtpSession&)>& each) {
        for (CFtpSession* session : CFtpSession::PooledSessions()) {
            if (!Hold(*session)) {
                ADD_FAILURE() << "The FTP session of " << session->m_strUser << " at " << session->m_strServer << ":"
                              << session->m_nPort << " stayed held by another thread";
                continue;
            }
            each(*session);
            session->Release();
        }
    }

private:
    // As CFtpSession::Acquire takes it, stop or no stop, waiting on the wall's time.
    static bool Hold(CFtpSession& session) {
        std::unique_lock lock(session.m_Mutex);
        const std::thread::id self = std::this_thread::get_id();
        if (!session.m_Free.wait_for(lock, testsupport::kWaitLimit,
                                     [&] { return session.m_nDepth == 0 || session.m_Holder == self; }))
            return false;
        session.m_Holder = self;
        ++session.m_nDepth;
        return true;
    }
};

namespace testsupport {

void CloseFtpClientPool() {
    FtpPoolTestAccess::ForEachHeld([](CFtpSession& session) { session.Reset(); });
}

std::size_t FtpPooledClientCount() {
    std::size_t count = 0;
    FtpPoolTestAccess::ForEachHeld([&](CFtpSession& session) { count += session.HasClient() ? 1 : 0; });
    return count;
}

CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password) {
    const FtpSessionHold hold(server, port, user, password);
    return hold ? hold->LogOn() : nullptr;
}

} // namespace testsupport
