#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/FtpClient.h"

// The FTP sessions every URL operation of the station draws from: one logged-on client per
// server, port and account for the whole run, and at least g_nFtpDelaySeconds between one FTP
// operation and the next, whatever the server. A logon that was refused or failed is not tried
// again for a while, longer after each further failure. One thread at a time uses the pool; the
// stop request below may come from any thread.

// The spacing of FTP operations, and the pause before a retry, in seconds.
inline constexpr int g_nFtpDelaySeconds = 2;
// A pooled client idle this long is asked for a NOOP before it is handed out again.
inline constexpr std::uint64_t kFtpIdleCheckMs = 20000;
// After a failed logon the same logon (host, port, user and password) is not tried again before
// a pause of g_nFtpDelaySeconds, doubled with each further failure up to this; one that works
// ends it.
inline constexpr std::uint64_t kFtpLogonBackoffMaxMs = 256000;

// The logged-on clients in the order they were made.
std::vector<std::unique_ptr<CFtpClient>>& FtpClientPool();

// A logged-on client for the server, port and account (texts compared exactly), from the pool
// when one is there and still answers, else a fresh logon (a pooled client whose session ended
// logs on again); null when the logon failed, and at once while the pause after a failed logon
// of the same account lasts or a stop is requested.
CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password);

// Waits until g_nFtpDelaySeconds have passed since the last FTP activity (never longer, on the
// monotonic clock), then counts now as activity. A stop request ends the wait.
void Throttle();
// A command went out to a server: the next Throttle paces again.
void NoteFtpCommand();
// An FTP operation ended now.
void NoteFtpActivity();
// Sleeps ms on the clock unless a stop is requested meanwhile.
void PauseFtp(std::uint32_t ms);

// Every pooled client logs off and goes, and every pause after a failed logon ends; the next
// operation starts without waiting.
void CloseFtpClientPool();

// Asks every FTP wait (connect, reply, data, listing, pacing) to end at once and its operation to
// fail, until ResetFtpStop; for a close request, from any thread.
void RequestFtpStop();
bool FtpStopRequested();
void ResetFtpStop();
