/*
 * Starts helper programs as detached processes through posix_spawn and tells whether a process has
 * ended or still runs. SpawnDetached keeps its spawn attributes and file actions in a SpawnSetup,
 * which releases them on every return path. ChildHasEnded reaps a child by polling waitpid without
 * blocking, and ProcessRuns probes a process with signal 0.
 */
#include "platform/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>

// Handed to posix_spawn so the helper gets the station's environment as it stands.
extern char** environ;

namespace platform {

namespace {

// The parts of a posix_spawn set-up, released however the start ends.
struct SpawnSetup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
};

} // namespace

int SpawnDetached(const std::string& nativePath, const std::vector<std::string>& args) {
    SpawnSetup setup;
    // The station blocks its close signals and ignores SIGPIPE; a helper starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setsigdefault(&setup.attributes, &all);
    // SETSID gives the child a session of its own; SETSIGMASK and SETSIGDEF make the spawn apply
    // the empty mask and the default action for every signal set above.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
    // The wire file, its locks and our sockets stay ours.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);

    // The arguments are copied because argv needs writable char pointers into live strings; the
    // list ends in nullptr, as posix_spawn requires.
    std::vector<std::string> words = args;
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, nativePath.c_str(), &setup.actions, &setup.attributes, argv.data(), environ) != 0)
        return -1;
    return static_cast<int>(pid);
}

bool ChildHasEnded(int pid) {
    int status = 0;
    pid_t result = 0;
    do {
        result = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
    } while (result < 0 && errno == EINTR);
    // The result is the pid once the child is reaped, or -1 for any other error such as ECHILD, so
    // both count as ended; only 0 means it still runs.
    return result != 0;
}

bool ProcessRuns(long pid) {
    // The upper bound keeps the cast from long to pid_t from wrapping into a different id.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    // EPERM means the process exists but we may not signal it, as with another user's process.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

} // namespace platform
