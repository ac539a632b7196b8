/*
 * Spawns a child with its output in files, then tracks it by polling waitpid without blocking.
 * m_status is -1 until the child is reaped and holds its exit code after that. It holds 1000 when
 * the child died by a signal or never started. Wait turns 1000 and a missed deadline into -1. The
 * destructor kills and reaps any started child that is still unreaped.
 */
#include "support/Program.h"

#include "support/TempDir.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// The child gets this process's current environment, so variables set meanwhile reach it.
extern char** environ;

namespace testsupport {

Program::Program(const std::string& folder, const std::string& program, const std::vector<std::string>& args)
    : m_out(folder + "stdout.txt"), m_err(folder + "stderr.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with an empty signal mask, whatever the spawning thread blocks, so the
    // signals Signal sends are not held back.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // On failure m_pid stays -1, so Started is false and Reaped records the child as ended at
    // once.
    if (posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

Program::~Program() {
    if (m_pid > 0 && m_status < 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

void Program::Signal(int signalNumber) const {
    // Never kill(-1): that would reach every process of ours; nor a reaped pid, maybe reused.
    if (m_pid > 0 && !Ended())
        kill(m_pid, signalNumber);
}

bool Program::Reaped() {
    if (Ended())
        return true;
    int status = 0;
    if (m_pid <= 0) {
        // Never started: nothing to wait for, and no other child of ours to reap by mistake.
        m_status = 1000;
        return true;
    }
    if (waitpid(m_pid, &status, WNOHANG) != m_pid)
        return false;
    // Exit codes range from 0 to 255, so 1000 cannot clash with one.
    m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
    return true;
}

int Program::Wait(std::chrono::milliseconds deadline) {
    WaitUntil([&] { return Reaped(); }, deadline);
    return m_status == 1000 ? -1 : m_status;
}

bool Program::WaitWhileRunning(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    bool held = false;
    // condition is tried before Reaped, so a condition that holds just as the program ends still
    // counts.
    WaitUntil([&] { return (held = condition()) || Reaped(); }, deadline);
    return held;
}

std::string Program::Out() const { return ReadFileBytes(m_out); }
std::string Program::Err() const { return ReadFileBytes(m_err); }

Program StartHeadless(const std::string& baseFolder, const std::vector<std::string>& args) {
    // Returns a prvalue, which C++17 builds in place, so the deleted copy constructor is not
    // needed.
    return Program(baseFolder, std::string(HALVOR_BIN_DIR) + "/halvor32-headless", args);
}

} // namespace testsupport
