#include "HeadlessStation.h"

#include "app/Halvor32App.h"
#include "app/Halvor32Dlg.h"
#include "platform/FileSystem.h"
#include "platform/HeadlessView.h"
#include "support/StationFixture.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace e2e {

Program::Program(const std::string& folder, const std::string& program, const std::vector<std::string>& args)
    : m_out(folder + "stdout.txt"), m_err(folder + "stderr.txt") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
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

void Program::Signal(int signalNumber) const { kill(m_pid, signalNumber); }

int Program::Wait(std::chrono::milliseconds deadline) {
    testsupport::WaitUntil([&] {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) != m_pid)
            return false;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000;
        return true;
    }, deadline);
    return m_status == 1000 ? -1 : m_status;
}

StationFolder::StationFolder(int frames, int slots) : slots(slots) {
    platform::MakeDirectory(base / "HALVFEED");
    platform::MakeDirectory(base / "Wire");
    Program mkwire(base.Path(), kBin + "/halvor32-mkwire",
                   {base / "Wire/WIRE.DAT", std::to_string(frames), std::to_string(slots)});
    made = mkwire.Started() && mkwire.Wait() == 0;
    data = Data();
    index = Index();
}

std::string StationFolder::Settings(const std::string& serviceLines, const std::string& comPorts) const {
    return "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=" + std::to_string(slots) + "\r\n" +
           serviceLines + "[Drives]\r\nW=" + base.Path() + "\r\n" + (comPorts.empty() ? "" : "[ComPorts]\r\n" + comPorts);
}

void StationFolder::WriteSettings(const std::string& text) const {
    testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI", text);
}

std::string StationFolder::SettingsFile() const { return testsupport::ReadFileBytes(base / "HALVFEED/HALVFEED.INI"); }
std::string StationFolder::Data() const { return testsupport::ReadFileBytes(base / "Wire/WIRE.DAT"); }
std::string StationFolder::Index() const { return testsupport::ReadFileBytes(base / "Wire/WIRE.IDX"); }

std::vector<std::string> DailyLogLines(const std::string& baseFolder) {
    std::vector<std::string> lines;
    const auto logs = platform::ListDirectory(baseFolder + "HALVFEED/LOG");
    if (logs.size() != 1)
        return lines;
    const std::string text = testsupport::ReadFileBytes(baseFolder + "HALVFEED/LOG/" + logs[0]);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(at + 25, end - at - 25));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> StationFolder::LogLines() const { return DailyLogLines(base.Path()); }

bool StationFolder::Logged(const std::string& line) const {
    const auto lines = LogLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::optional<bool> StationFolder::MarkerReadOnly() const {
    auto info = platform::StatPath(base / "$inuse.dat");
    return info ? std::optional<bool>(info->isReadOnly) : std::nullopt;
}

int RunInProcess(const StationFolder& station, const std::function<void(CHalvor32Dlg&)>& run) {
    testsupport::ScopedBaseFolder useBase(station.base.Path());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int result = -1;
    {
        platform::HeadlessView view(nullptr, out, err);
        CHalvor32Dlg dlg(view);
        const char* argv[] = {"halvor32-headless", "NoSplash", nullptr};
        result = g_theApp.InitInstance(2, argv, dlg, run);
    }
    std::fclose(out);
    std::fclose(err);
    return result;
}

} // namespace e2e
