// halvor32-crashtrial [TRIALS [MINUTES]]: kills the headless station at random moments while one
// of three inputs feeds it (a local watched folder, a folder on the FTP test server, an RSS feed
// on the HTTP test server), restarts it, and checks after each restart that every story fed in
// that trial is in the wire store. Runs in a fresh folder under /tmp; halvor32-headless and
// halvor32-mkwire are taken from this program's own folder, the test servers from
// CRASHTRIAL_SERVERS (default: tests/servers beside the build folder). CRASHTRIAL_MIX=L:F:R weighs
// the three kinds of trial (default 2:1:2). Stops after TRIALS trials (default 1000) or MINUTES
// minutes (default: no limit), whichever comes first; exit status 1 when a story was missing. A
// station process that ends other than by this program's signal gets a line of its own with its
// exit code or signal and the tail of its standard error (all of it stays in station.err).
#include "foundation/ProgramOptions.h"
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
#include <deque>
#include <array>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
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

// How a station process ended when the tool did not end it: waitpid's status, how long it ran and
// the last lines it wrote to standard error.
struct Ending {
    pid_t pid = -1;
    int status = 0;
    double seconds = 0;
    std::string stderrTail;
};

// "exit 1" or "signal 11 (Segmentation fault)", as waitpid's status says.
std::string HowEnded(int status) {
    char text[96];
    if (WIFEXITED(status))
        std::snprintf(text, sizeof text, "exit %d", WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        std::snprintf(text, sizeof text, "signal %d (%s)%s", WTERMSIG(status), ::strsignal(WTERMSIG(status)),
                      WCOREDUMP(status) ? ", core dumped" : "");
    else
        std::snprintf(text, sizeof text, "status 0x%x", static_cast<unsigned>(status));
    return text;
}

// The last few lines of a file from offset `from` on, joined by " | ", the text's end kept when long.
std::string TailFrom(const fs::path& path, std::uintmax_t from) {
    std::string text = ReadAll(path);
    text.erase(0, std::min<std::size_t>(text.size(), from));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    std::string tail;
    for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
        tail += (tail.empty() ? "" : " | ") + lines[i];
    constexpr std::size_t kMaxTail = 400;
    if (tail.size() > kMaxTail)
        tail = "..." + tail.substr(tail.size() - kMaxTail);
    return tail;
}

// The station as a child process in the base folder, its standard output appended to station.out,
// its standard error to station.err, and its temporary folders made under base/tmp. A process that
// ends other than by the tool's own signal is kept as an Ending until TakeEndings.
class Station {
public:
    Station(fs::path bin, fs::path base) : m_bin(std::move(bin)), m_base(std::move(base)) {}
    ~Station() { Stop(SIGKILL); }

    bool Start() {
        std::error_code ec;
        const std::uintmax_t errSize = fs::file_size(m_base / "station.err", ec);
        m_errFrom = ec ? 0 : errSize;
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(m_base.c_str()) != 0)
                ::_exit(127);
            const int out = ::open("station.out", O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int err = ::open("station.err", O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::setenv("TMPDIR", (m_base / "tmp").c_str(), 1);
            const std::string program = (m_bin / "halvor32-headless").string();
            ::execl(program.c_str(), program.c_str(), "NoSplash", "NoLockWait", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_started = Clock::now();
        return m_pid > 0;
    }
    bool Running() {
        if (m_pid <= 0)
            return false;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
            Ended(status);
            return false;
        }
        return true;
    }
    // A process that had already ended by itself when the signal came is kept as an Ending; with
    // SIGTERM, so is one that did not close down cleanly.
    void Stop(int signal) {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, signal);
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) {
            m_pid = -1;
            return;
        }
        const bool ours = (WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                          (signal != SIGKILL && WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (ours)
            m_pid = -1;
        else
            Ended(status);
    }
    Clock::duration Age() const { return Clock::now() - m_started; }
    std::vector<Ending> TakeEndings() { return std::exchange(m_endings, {}); }

private:
    void Ended(int status) {
        m_endings.push_back({m_pid, status, std::chrono::duration<double>(Age()).count(),
                             TailFrom(m_base / "station.err", m_errFrom)});
        m_pid = -1;
    }

    fs::path m_bin;
    fs::path m_base;
    pid_t m_pid = -1;
    Clock::time_point m_started;
    std::uintmax_t m_errFrom = 0;
    std::vector<Ending> m_endings;
};

// A test server (tests/servers/NAME ARGS...) that runs until this program ends; its port from the
// "ready PORT" line it prints once it listens.
class Server {
public:
    Server(const fs::path& script, const std::vector<std::string>& args, const fs::path& errors) {
        int pipe[2];
        if (::pipe(pipe) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(pipe[1], 1);
            const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            ::dup2(err, 2);
            ::close(pipe[0]);
            std::vector<std::string> words{"/usr/bin/python3", script.string()};
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(pipe[1]);
        m_out = ::fdopen(pipe[0], "r");
        char line[64] = {};
        if (m_out != nullptr && std::fgets(line, sizeof line, m_out) != nullptr &&
            std::strncmp(line, "ready ", 6) == 0)
            m_port = std::atoi(line + 6);
    }
    ~Server() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out != nullptr)
            std::fclose(m_out);
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    int Port() const { return m_port; }

private:
    pid_t m_pid = -1;
    std::FILE* m_out = nullptr;
    int m_port = 0;
};

std::string ApStory(const std::string& slug) {
    return std::string("\x16\x16\x01") + "a0417\x1f" + "r w BC-\n" + "r a " + slug + " 04-11 0123\r\n\x02" +
           "Body of " + slug + ".\r\n\x04";
}

// A feed item's slugs begin with R; its title is the slug, its description one sentence.
bool IsFeedSlug(const std::string& slug) { return !slug.empty() && slug[0] == 'R'; }

std::string FeedItem(const std::string& slug) {
    return "<item>\n<title>" + slug + "</title>\n<guid isPermaLink=\"false\">" + slug + "</guid>\n<description>Body of " +
           slug + ".</description>\n</item>\n";
}

std::string FeedDocument(const std::deque<std::string>& newestFirst) {
    std::string items;
    for (const std::string& slug : newestFirst)
        items += FeedItem(slug);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n<title>Crash "
           "trials</title>\n" + items + "</channel>\n</rss>\n";
}

// The text the store must hold for a slug: the AP story a folder file brought, or the feed
// item's title and description.
std::string StoryText(const std::string& slug) {
    return IsFeedSlug(slug) ? slug + "\nBody of " + slug + "." : ApStory(slug);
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
        const std::string story = StoryText(slug);
        if (story.size() <= kTextBytesPerFrame &&
            std::memcmp(text + kFramePayloadOffset, story.data(), story.size()) == 0)
            ++stored[slug];
    }
    return stored;
}

// How many times the HTTP server's record shows a GET of `target`.
long Requests(const fs::path& record, const std::string& target) {
    const std::string text = ReadAll(record);
    const std::string line = "request GET " + target + " ";
    long count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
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

// One kind of trial's figures.
struct Tally {
    const char* name;
    long trials = 0, fed = 0, missing = 0, twice = 0, ended = 0;
    double seconds = 0;
};

} // namespace

constexpr const char* kUsage =
    "usage: halvor32-crashtrial [TRIALS [MINUTES]]\n"
    "       halvor32-crashtrial --help | --version\n"
    "environment: CRASHTRIAL_MIX=L:F:R, CRASHTRIAL_SERVERS=DIR\n\n"
    "Kills halvor32-headless at random moments while a local folder, an FTP folder or an RSS feed\n"
    "feeds it, restarts it and checks that every story fed is in the wire store. Runs in a fresh\n"
    "folder under /tmp; stops after TRIALS trials (default 1000) or MINUTES minutes. L:F:R weighs\n"
    "the three kinds of trial (default 2:1:2); DIR holds the test servers (default tests/servers\n"
    "beside the build folder). Exit status 1 when a story was missing.\n";

int main(int argc, char** argv) {
    if (const int code = AnswerProgramOptions(argc, argv, "halvor32-crashtrial", kUsage); code >= 0)
        return code;
    const int first = FirstOperand(argc, argv);
    const long trials = argc > first ? std::strtol(argv[first], nullptr, 10) : 1000;
    const double minutes = argc > first + 1 ? std::strtod(argv[first + 1], nullptr) : 0;
    std::array<int, 3> mix{2, 1, 2};
    if (const char* text = std::getenv("CRASHTRIAL_MIX"))
        if (std::sscanf(text, "%d:%d:%d", &mix[0], &mix[1], &mix[2]) != 3 || mix[0] < 0 || mix[1] < 0 || mix[2] < 0 ||
            mix[0] + mix[1] + mix[2] == 0)
            mix = {-1, -1, -1};
    if (trials <= 0 || minutes < 0 || mix[0] < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    const char* serversVariable = std::getenv("CRASHTRIAL_SERVERS");
    const fs::path servers = serversVariable != nullptr ? fs::path(serversVariable) : bin / "../../tests/servers";
    char name[] = "/tmp/halvor-crashtrial-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        return 2;
    const fs::path base = name;
    const fs::path in = base / "C/Wire/In";
    const fs::path ftpIn = base / "ftp/in";
    const fs::path fixtures = base / "http";
    for (const fs::path& folder : {in, ftpIn, fixtures, base / "HALVFEED", base / "Wire", base / "tmp"})
        fs::create_directories(folder);
    const fs::path data = base / "Wire/WIRE.DAT";
    const std::string mkwire = (bin / "halvor32-mkwire").string() + " " + data.string() + " " +
                               std::to_string(kFrames) + " " + std::to_string(kSlots) + " >/dev/null";
    if (std::system(mkwire.c_str()) != 0)
        return 2;

    // Both servers outlive every station.
    std::deque<std::string> feedItems;
    WriteAll(fixtures / "feed.xml", FeedDocument(feedItems));
    const fs::path record = base / "http.record";
    Server ftp(servers / "ftp_server.py", {(base / "ftp").string(), "crash", "s3cret"}, base / "servers.err");
    Server http(servers / "http_server.py", {record.string(), fixtures.string()}, base / "servers.err");
    if (ftp.Port() == 0 || http.Port() == 0) {
        std::fprintf(stderr, "the test servers in %s did not start (see %s/servers.err)\n", servers.c_str(),
                     base.c_str());
        return 2;
    }
    WriteAll(base / "HALVFEED/HALVFEED.INI",
             "[Halvor32]\r\nLog=Yes\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=" + std::to_string(kSlots) +
                 "\r\nService1=0,C:\\Wire\\In,ScanTwice\r\nService2=0,ftp://127.0.0.1:" + std::to_string(ftp.Port()) +
                 "/in|crash|s3cret|,ScanTwice\r\nService3=118,http://127.0.0.1:" + std::to_string(http.Port()) +
                 "/feed.xml\r\nMinimum delay between RSS reads in seconds=10\r\n[ComFileInput]\r\nDelayInSeconds=0\r\n"
                 "Scan Twice Min Passes=0\r\n[Drives]\r\nW=" + base.string() + "/\r\n");
    std::printf("crash trials in %s, mix local:ftp:feed %d:%d:%d\n", base.c_str(), mix[0], mix[1], mix[2]);

    std::mt19937 random(std::random_device{}());
    auto uniform = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::discrete_distribution<int> pickKind({static_cast<double>(mix[0]), static_cast<double>(mix[1]),
                                              static_cast<double>(mix[2])});
    std::array<Tally, 3> tallies{Tally{"local"}, Tally{"ftp"}, Tally{"feed"}};
    Station station(bin, base);
    const auto started = Clock::now();
    long done = 0, kills = 0, startupKills = 0, fed = 0, missing = 0, twice = 0, ended = 0;
    // One line per station process that ended by itself, with its status and its last words.
    const auto reportEndings = [&](const char* when, Tally* tally) {
        for (const Ending& end : station.TakeEndings()) {
            ++ended;
            if (tally != nullptr)
                ++tally->ended;
            std::printf("%s: station %d ended by itself after %.1f s: %s; stderr: %s\n", when, static_cast<int>(end.pid),
                        end.seconds, HowEnded(end.status).c_str(),
                        end.stderrTail.empty() ? "(nothing)" : end.stderrTail.c_str());
        }
    };
    std::vector<std::string> wanted;
    for (long trial = 1; trial <= trials; ++trial) {
        if (minutes > 0 && Clock::now() - started > std::chrono::duration<double, std::ratio<60>>(minutes))
            break;
        if (!station.Running() && !station.Start())
            return 2;
        const int kind = pickKind(random);
        const auto trialStarted = Clock::now();
        Tally& tally = tallies[static_cast<std::size_t>(kind)];
        char when[48];
        std::snprintf(when, sizeof when, "trial %ld (%s)", trial, tally.name);
        wanted.clear();
        if (kind == 2) {
            // One new item on top of the feed, now and then two (the second comes a poll later);
            // the oldest go once forty are there, long after they were read.
            const int items = uniform(0, 7) == 0 ? 2 : 1;
            for (int i = 0; i < items; ++i) {
                char slug[24];
                std::snprintf(slug, sizeof slug, "R%06ldN%d", trial % 1000000, i);
                wanted.push_back(slug);
                feedItems.push_front(slug);
            }
            while (feedItems.size() > 40)
                feedItems.pop_back();
            const long polls = Requests(record, "/feed.xml");
            WriteAll(fixtures / "staged.tmp", FeedDocument(feedItems));
            fs::rename(fixtures / "staged.tmp", fixtures / "feed.xml");
            // A station polls when it starts and every ten seconds after: mostly a fresh start,
            // now and then the running station's next poll.
            if (uniform(0, 7) != 0) {
                station.Stop(SIGKILL);
                if (!station.Start())
                    return 2;
            }
            WaitFor([&] { return Requests(record, "/feed.xml") > polls || !station.Running(); }, milliseconds(15000));
            // The answer is parsed and its item stored on the next ticks.
            std::this_thread::sleep_for(milliseconds(uniform(0, 800)));
        } else {
            // One or two files of one to eight stories each, written beside and renamed in.
            const fs::path folder = kind == 0 ? in : ftpIn;
            const int files = uniform(1, 2);
            for (int f = 0; f < files; ++f) {
                std::string text;
                const int stories = uniform(1, 8);
                for (int s = 0; s < stories; ++s) {
                    char slug[24];
                    std::snprintf(slug, sizeof slug, "%c%06ldF%dS%d", kind == 0 ? 'T' : 'P', trial % 1000000, f % 10,
                                  s % 10);
                    wanted.push_back(slug);
                    text += ApStory(slug);
                }
                const fs::path staged = folder.parent_path() / "staged.tmp";
                WriteAll(staged, text);
                fs::rename(staged, folder / ("t" + std::to_string(trial) + "-" + std::to_string(f) + ".txt"));
            }
            if (kind == 0) {
                std::this_thread::sleep_for(milliseconds(uniform(0, 250 * static_cast<int>(wanted.size()) + 500)));
            } else {
                // Every FTP operation waits two seconds for the one before: the listing, the
                // downloads and the deletes take several. The kill comes anywhere in that window
                // or just after the last file has left the server.
                const int limit = uniform(0, 4000 * files + 8000);
                const auto from = Clock::now();
                WaitFor([&] { return FolderEmpty(ftpIn) || Clock::now() - from > milliseconds(limit); },
                        milliseconds(limit + 100));
                if (FolderEmpty(ftpIn))
                    std::this_thread::sleep_for(milliseconds(uniform(0, 500)));
            }
        }
        fed += static_cast<long>(wanted.size());
        tally.fed += static_cast<long>(wanted.size());

        // The kill, then now and then one more in the middle of a start.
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

        // A file leaves its folder only once its stories are stored; a feed brings one item a
        // poll, ten seconds apart.
        const bool drained =
            kind == 2 || WaitFor([&] { return FolderEmpty(kind == 0 ? in : ftpIn) || !station.Running(); },
                                 milliseconds(kind == 0 ? 60000 : 120000));
        std::map<std::string, int> stored;
        std::vector<std::string> lost;
        WaitFor([&] {
            stored = StoredStories(data, base / "Wire/WIRE.IDX");
            lost.clear();
            for (const std::string& slug : wanted)
                if (stored[slug] == 0)
                    lost.push_back(slug);
            return lost.empty() || !station.Running();
        }, milliseconds(kind == 2 ? 15000 * static_cast<int>(wanted.size()) + 10000 : 2000));
        long doubled = 0;
        for (const std::string& slug : wanted)
            doubled += stored[slug] > 1 ? 1 : 0;
        twice += doubled;
        tally.twice += doubled;
        ++tally.trials;
        tally.seconds += std::chrono::duration<double>(Clock::now() - trialStarted).count();
        ++done;
        if (!drained || !lost.empty() || !station.Running()) {
            missing += static_cast<long>(lost.size());
            tally.missing += static_cast<long>(lost.size());
            std::printf("%s: %s%s%zu of %zu stories missing:", when, drained ? "" : "folder not drained, ",
                        station.Running() ? "" : "station not running, ", lost.size(), wanted.size());
            for (const std::string& slug : lost)
                std::printf(" %s", slug.c_str());
            std::printf("\n");
            station.Stop(SIGKILL);
        }
        // Every station process of this trial that ended by itself, with how and its last words.
        station.Running();
        reportEndings(when, &tally);
        if (trial % 50 == 0) {
            std::printf("%ld trials in %.0f s, %ld stories fed, %ld missing, %ld station ends;", trial,
                        std::chrono::duration<double>(Clock::now() - started).count(), fed, missing, ended);
            for (const Tally& each : tallies)
                std::printf(" %s %ld in %.0f s,", each.name, each.trials, each.seconds);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    station.Stop(SIGTERM);
    reportEndings("at the close", nullptr);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("%ld trials in %.0f s: %ld kills while capturing, %ld more during a start; %ld stories fed, "
                "%ld missing, %ld stored twice; %ld station processes ended by themselves\n",
                done, seconds, kills, startupKills, fed, missing, twice, ended);
    for (const Tally& tally : tallies)
        std::printf("  %-5s %ld trials in %.0f s: %ld stories fed, %ld missing, %ld stored twice, %ld station ends\n",
                    tally.name, tally.trials, tally.seconds, tally.fed, tally.missing, tally.twice, tally.ended);
    if (missing == 0)
        fs::remove_all(base);
    return missing == 0 ? 0 : 1;
}
