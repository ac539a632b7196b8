#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "access/FtpClient.h"

// The FTP sessions every URL operation of the station draws from: one logged-on client per
// server, port and account for the whole run, and at least g_nFtpDelaySeconds between one FTP
// operation and the next, whatever the server. Dialog thread only.

// The spacing of FTP operations, and the pause before a retry, in seconds.
inline constexpr int g_nFtpDelaySeconds = 2;
// A pooled client idle this long is asked for a NOOP before it is handed out again.
inline constexpr std::uint64_t kFtpIdleCheckMs = 20000;

// The logged-on clients in the order they were made.
std::vector<std::unique_ptr<CFtpClient>>& FtpClientPool();

// A logged-on client for the server, port and account (texts compared exactly), from the pool
// when one is there and still answers, else a new one added to it; null when the logon failed.
CFtpClient* LogOnToFtpServer(const std::string& server, std::uint16_t port, const std::string& user,
                             const std::string& password);

// Waits until g_nFtpDelaySeconds have passed since the last FTP activity (never longer, on the
// monotonic clock), then counts now as activity.
void Throttle();
// An FTP operation ended now.
void NoteFtpActivity();

// Every pooled client logs off and goes; the next operation starts without waiting.
void CloseFtpClientPool();
