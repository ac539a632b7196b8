#pragma once
// The FTP sessions' pool as tests see it: sessions logged off between tests, their clients
// counted, a logon handed out. Shipped programs have none of it. A session another thread keeps
// held fails the test after kWaitLimit instead of hanging the run.
#include "access/FtpClientPool.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Every session logs its client off and forgets its pacing and pauses: the next operation starts
// without waiting.
void CloseFtpClientPool();

// Sessions that hold a client, logged on or ended.
std::size_t FtpPooledClientCount();

// The session's LogOn for a test alone on the session: the client stays the session's, and the
// test goes on using it after the session is released.
CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password);

} // namespace testsupport
