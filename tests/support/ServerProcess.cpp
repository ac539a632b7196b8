/*
 * Starts a Python test-server script as a child process with its standard output on a pipe. It
 * then reads that pipe for up to kStartLimit until a first full line arrives, and takes the port
 * from a "ready PORT" line. Stop, which the destructor also runs, sends SIGTERM, reaps the child,
 * closes the pipe and sets both handles to -1, so a second call does nothing. Any failure along
 * the way leaves the port at 0.
 */
#include "support/ServerProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {
// Python's start-up and a certificate made with openssl fit in this with room to spare.
constexpr auto kStartLimit = std::chrono::seconds(30);
} // namespace

ServerProcess::ServerProcess(const std::string& script, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The write end becomes the child's descriptor 1, and dup2 clears close-on-exec on it, so
    // standard output is the only part of the pipe that survives the exec.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    std::vector<std::string> words{"/usr/bin/python3", std::string(HALVOR_TEST_SERVERS) + "/" + script};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings held by words, so words must live until posix_spawn has
    // returned.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // If the parent kept its copy of the write end, read would never see end of file when the
    // child died before printing.
    close(pipeFds[1]);
    m_output = pipeFds[0];
    if (m_pid < 0)
        return;

    std::string line;
    const auto end = std::chrono::steady_clock::now() + kStartLimit;
    while (line.find('\n') == std::string::npos) {
        // The wait left is recomputed each round: with 12 s of the 30 used, poll waits at most
        // 18000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd entry{m_output, POLLIN, 0};
        if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) <= 0)
            return;
        char buffer[256];
        const ssize_t count = read(m_output, buffer, sizeof buffer);
        if (count <= 0)
            return;
        line.append(buffer, static_cast<std::size_t>(count));
    }
    // Only the text at the start of the line is checked, and atoi stops at the newline: "ready
    // 40123\n" gives 40123.
    if (line.rfind("ready ", 0) == 0)
        m_port = std::atoi(line.c_str() + 6);
}

ServerProcess::~ServerProcess() { Stop(); }

void ServerProcess::Stop() {
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        int status = 0;
        // Waits without a time limit, retrying only when a signal interrupts it, so the child has
        // exited before Stop returns.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    if (m_output >= 0)
        close(m_output);
    m_output = -1;
}

} // namespace testsupport
