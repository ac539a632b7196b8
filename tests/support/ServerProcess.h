#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// A test server from tests/servers run by Debian's /usr/bin/python3. The constructor returns once
// the server printed its "ready PORT" line (or gave up, or died); the server is stopped and
// reaped when the object goes.
class ServerProcess {
public:
    ServerProcess(const std::string& script, const std::vector<std::string>& args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool IsReady() const { return m_port != 0; }
    // Stops the server now (its port is free again once this returns).
    void Stop();
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    int m_output = -1;  // the server's standard output, kept open so it never writes into a closed pipe
    int m_port = 0;
};

} // namespace testsupport
