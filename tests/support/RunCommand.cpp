/*
 * Runs the command through popen, reads its output to end of file, and takes success from pclose's
 * wait status, so a command killed by a signal fails.
 */
#include "support/RunCommand.h"

#include <cstdio>
#include <sys/wait.h>

namespace testsupport {

bool RunCommand(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return false;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace testsupport
