#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "support/WaitUntil.h"

namespace testsupport {

// A program run in `folder` with its standard output and error in files there (stdout.txt and
// stderr.txt); killed when the object goes while it still runs.
class Program {
public:
    Program(const std::string& folder, const std::string& program, const std::vector<std::string>& args);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_pid > 0; }
    void Signal(int signalNumber) const;
    // The exit code, or -1 when it did not end in time or ended by a signal.
    int Wait(std::chrono::milliseconds deadline = kWaitLimit);
    // A wait saw it end.
    bool Ended() const { return m_status >= 0; }
    // Polls `condition` until it holds; false when the deadline passed or the program ended first,
    // so a program that died at start-up is not waited for in full.
    bool WaitWhileRunning(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kWaitLimit);
    std::string Out() const;
    std::string Err() const;
    const std::string& OutPath() const { return m_out; }

private:
    // Reaps the program when it has ended; true then.
    bool Reaped();

    std::string m_out;
    std::string m_err;
    pid_t m_pid = -1;
    int m_status = -1;
};

// halvor32-headless of this build started in a station's base folder (ending in '/'), with its
// command-line words.
Program StartHeadless(const std::string& baseFolder, const std::vector<std::string>& args);

} // namespace testsupport
