// halvor32-crashtrial [TRIALS [MINUTES]]: kills the headless station at random moments while a
// watched folder feeds it, restarts it, and checks after each restart that every story of every
// file fed so far is in the wire store. Runs in a fresh folder under /tmp; halvor32-headless and
// halvor32-mkwire are taken from this program's own folder. Stops after TRIALS trials (default
// 1000) or MINUTES minutes (default: no limit), whichever comes first; exit status 1 when a story
// was missing.
#include "wirefile/WireFormat.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kFrames = 4096;
constexpr int kSlots = 1024;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteAll(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The station as a child process in the base folder, its output appended to station.out.
class Station {
public:
    Station(fs::path bin, fs::path base) : m_bin(std::move(bin)), m_base(std::move(base)) {}
    ~Station() { Stop(SIGKILL); }

    bool Start() {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(m_base.c_str()) != 0)
                ::_exit(127);
            const int out = ::open("station.out", O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, 1);
            ::dup2(out, 2);
            const std::string program = (m_bin / "halvor32-headless").string();
            ::execl(program.c_str(), program.c_str(), "NoSplash", "NoLockWait", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return m_pid > 0;
    }
    bool Running() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            return false;
        }
        return true;
    }
    void Stop(int signal) {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    fs::path m_bin;
    fs::path m_base;
    pid_t m_pid = -1;
};

std::string ApStory(const std::string& slug) {
    return std::string("\x16\x16\x01") + "a0417\x1f" + "r w BC-\n" + "r a " + slug + " 04-11 0123\r\n\x02" +
           "Body of " + slug + ".\r\n\x04";
}

// The stories the store holds as its index names them: slug -> how many intact copies (header
// frame, text frame with the whole text, both numbered as the entry says). A story whose header
// is the ring's last frame goes on at frame 0.
std::map<std::string, int> StoredStories(const fs::path& data, const fs::path& index) {
    const std::string frames = ReadAll(data);
    const std::string entries = ReadAll(index);
    const std::size_t frameCount = frames.size() / kFrameSize;
    std::map<std::string, int> stored;
    for (std::size_t at = 0; at + kIndexEntrySize <= entries.size(); at += kIndexEntrySize) {
        tagWireIndexEntry entry;
        std::memcpy(entry.bytes, entries.data() + at, kIndexEntrySize);
        if (entry.IsEmpty())
            continue;
        const std::size_t headerFrame = entry.HeaderFrame();
        if (frameCount < 2 || headerFrame >= frameCount)
            continue;
        const auto* first = reinterpret_cast<const std::uint8_t*>(frames.data());
        const auto* header = first + headerFrame * kFrameSize;
        const auto* text = first + (headerFrame + 1) % frameCount * kFrameSize;
        if (FrameType(header) != kFrameTypeHeader || FrameNumber(header) != entry.StoryNumber() ||
            FrameType(text) != kFrameTypeText || FrameNumber(text) != entry.StoryNumber())
            continue;
        const std::string slug = SlugOf(DecodeStoryHeader(header + kFramePayloadOffset));
        const std::string story = ApStory(slug);
        if (story.size() <= kTextBytesPerFrame &&
            std::memcmp(text + kFramePayloadOffset, story.data(), story.size()) == 0)
            ++stored[slug];
    }
    return stored;
}

bool FolderEmpty(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt")
            return false;
    return true;
}

bool WaitFor(const std::function<bool()>& condition, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const long trials = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
    const double minutes = argc > 2 ? std::strtod(argv[2], nullptr) : 0;
    if (trials <= 0 || minutes < 0) {
        std::fputs("usage: halvor32-crashtrial [TRIALS [MINUTES]]\n", stderr);
        return 2;
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    char name[] = "/tmp/halvor-crashtrial-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        return 2;
    const fs::path base = name;
    const fs::path in = base / "C/Wire/In";
    fs::create_directories(in);
    fs::create_directories(base / "HALVFEED");
    fs::create_directories(base / "Wire");
    const fs::path data = base / "Wire/WIRE.DAT";
    const std::string mkwire = (bin / "halvor32-mkwire").string() + " " + data.string() + " " +
                               std::to_string(kFrames) + " " + std::to_string(kSlots) + " >/dev/null";
    if (std::system(mkwire.c_str()) != 0)
        return 2;
    WriteAll(base / "HALVFEED/HALVFEED.INI",
             "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=" + std::to_string(kSlots) +
                 "\r\nService1=0,C:\\Wire\\In,ScanTwice\r\n[ComFileInput]\r\nDelayInSeconds=0\r\n"
                 "Scan Twice Min Passes=0\r\n[Drives]\r\nW=" + base.string() + "/\r\n");
    std::printf("crash trials in %s\n", base.c_str());

    std::mt19937 random(std::random_device{}());
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    Station station(bin, base);
    const auto started = Clock::now();
    long done = 0, kills = 0, startupKills = 0, fed = 0, missing = 0, twice = 0;
    std::vector<std::string> wanted;
    for (long trial = 1; trial <= trials; ++trial) {
        if (minutes > 0 && Clock::now() - started > std::chrono::duration<double, std::ratio<60>>(minutes))
            break;
        if (!station.Running() && !station.Start())
            return 2;
        // One or two files of one to eight stories each, written beside and renamed in.
        wanted.clear();
        const int files = uniform(1, 2);
        for (int f = 0; f < files; ++f) {
            std::string text;
            const int stories = uniform(1, 8);
            for (int s = 0; s < stories; ++s) {
                char slug[24];
                std::snprintf(slug, sizeof slug, "T%06ldF%dS%d", trial % 1000000, f % 10, s % 10);
                wanted.push_back(slug);
                text += ApStory(slug);
            }
            const fs::path staged = base / "staged.tmp";
            WriteAll(staged, text);
            fs::rename(staged, in / ("t" + std::to_string(trial) + "-" + std::to_string(f) + ".txt"));
        }
        fed += static_cast<long>(wanted.size());

        // A kill while the stories go in, then now and then one more in the middle of a start.
        std::this_thread::sleep_for(milliseconds(uniform(0, 250 * static_cast<int>(wanted.size()) + 500)));
        station.Stop(SIGKILL);
        ++kills;
        if (!station.Start())
            return 2;
        if (uniform(0, 3) == 0) {
            std::this_thread::sleep_for(milliseconds(uniform(0, 300)));
            station.Stop(SIGKILL);
            ++startupKills;
            if (!station.Start())
                return 2;
        }

        // A file leaves the folder only once its stories are stored.
        const bool drained = WaitFor([&] { return FolderEmpty(in) || !station.Running(); }, milliseconds(60000));
        std::map<std::string, int> stored;
        std::vector<std::string> lost;
        WaitFor([&] {
            stored = StoredStories(data, base / "Wire/WIRE.IDX");
            lost.clear();
            for (const std::string& slug : wanted)
                if (stored[slug] == 0)
                    lost.push_back(slug);
            return lost.empty();
        }, milliseconds(2000));
        for (const std::string& slug : wanted)
            twice += stored[slug] > 1 ? 1 : 0;
        ++done;
        if (!drained || !lost.empty() || !station.Running()) {
            missing += static_cast<long>(lost.size());
            std::printf("trial %ld: %s%s%zu of %zu stories missing:", trial, drained ? "" : "folder not drained, ",
                        station.Running() ? "" : "station not running, ", lost.size(), wanted.size());
            for (const std::string& slug : lost)
                std::printf(" %s", slug.c_str());
            std::printf("\n");
            station.Stop(SIGKILL);
        }
        if (trial % 50 == 0)
            std::printf("%ld trials, %ld stories fed, %ld missing\n", trial, fed, missing);
        std::fflush(stdout);
    }
    station.Stop(SIGTERM);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%ld trials in %.0f s: %ld kills while capturing, %ld more during a start; %ld stories fed, "
                "%ld missing, %ld stored twice\n",
                done, seconds, kills, startupKills, fed, missing, twice);
    if (missing == 0)
        fs::remove_all(base);
    return missing == 0 ? 0 : 1;
}
