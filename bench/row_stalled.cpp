// Serial stories through the whole station while a peer beside it stalls: halvor32-headless runs
// in a fresh base folder with an AP-style wire on a pseudo-terminal, and beside it, one scenario at
// a time, an idle FTP folder, a big local folder, an FTP, HTTP or SMTP server that stops answering,
// answers late, drips its answers or sends a huge line, an item page that stalls or nests deep, or
// a TXT2COM line nobody reads. Per story the time from writing its last byte to its
// "Received SLUG" line on the station's standard output; then the time from SIGTERM to its exit.
// One table row per scenario beside the run with nothing beside it; the ratio is p99 over that
// run's p99. The base folders are made under the first argument (default /tmp); a second argument
// runs only the scenarios whose names hold it (and the run with nothing beside).
#include "BenchSupport.h"
#include "support/Program.h"
#include "support/PseudoTerminal.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::PseudoTerminal;
using testsupport::ServerProcess;
using testsupport::TempDir;

constexpr int kStories = 40;
// About four a second, off the tick's 250 ms so that the stories meet every phase of it.
constexpr auto kStoryEvery = std::chrono::milliseconds(263);
// Start-up done, the peer beside has had its first go before the first story.
constexpr auto kSettle = std::chrono::milliseconds(1500);
constexpr auto kStartLimit = std::chrono::seconds(30);
// Long enough to see a 30 s time-out run out, short enough to keep the whole run to minutes.
constexpr auto kStoryLimit = std::chrono::seconds(35);
constexpr auto kCloseLimit = std::chrono::seconds(30);
constexpr double kLatencyGoalMs = 300;
constexpr double kCloseGoalMs = 3000;
constexpr int kBigFolderFiles = 100000;
// 440 KB of "<div>" start tags, one inside the other.
constexpr int kDeepPageDivs = 440 * 1024 / 5;
// The dripping servers send a byte a second.
const std::string kDripSeconds = "1";

const std::string kBin = HALVOR_BIN_DIR;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// What runs beside the serial wire: its lines in [Halvor32] and its own sections, and what it
// needs kept alive while the station runs.
struct Beside {
    std::string halvorLines;   // "Service2=...\r\n" and other [Halvor32] keys
    std::string comPorts;      // further "COMn=...\r\n"
    std::string sections;      // further sections, whole
    std::vector<int> services = {1};  // whose "Initializing ServiceN" lines start-up prints
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<PseudoTerminal> line;
    std::unique_ptr<TempDir> served;
    std::function<void()> afterStart;  // once the station runs
    std::string skipped;               // why the scenario cannot run, when it cannot
};

using MakeBeside = std::function<void(const TempDir& base, Beside& beside)>;

struct Scenario {
    const char* name;
    MakeBeside make;
};

void StartServer(Beside& beside, const std::string& script, const std::vector<std::string>& args) {
    beside.server = std::make_unique<ServerProcess>(script, args);
    if (!beside.server->IsReady())
        beside.skipped = script + " did not start";
}

std::string FtpFolder(const Beside& beside) {
    return "ftp://127.0.0.1:" + std::to_string(beside.server->Port()) + "/in/|halvor|s3cret|";
}

void FtpScripted(const TempDir& base, Beside& beside, const std::vector<std::string>& args) {
    std::vector<std::string> all{base / "ftp-record.txt"};
    all.insert(all.end(), args.begin(), args.end());
    StartServer(beside, "ftp_scripted.py", all);
    if (beside.skipped.empty()) {
        beside.halvorLines = "Service2=0," + FtpFolder(beside) + "\r\n";
        beside.services = {1, 2};
    }
}

// http_server.py serving the base folder's "fixtures" folder, as an operator's feed server.
std::string StartHttp(const TempDir& base, Beside& beside) {
    ::mkdir((base / "fixtures").c_str(), 0755);
    StartServer(beside, "http_server.py", {base / "http-record.txt", base / "fixtures"});
    return beside.skipped.empty() ? "http://127.0.0.1:" + std::to_string(beside.server->Port()) : "";
}

// Service 2 reads the feed at `url` as wire type `type`, polled as often as the settings allow (every
// 10 s), with the keys of its own section.
void HttpFeed(Beside& beside, int type, const std::string& url, const std::string& section = "") {
    beside.halvorLines = "Service2=" + std::to_string(type) + "," + url +
                         "\r\nMinimum delay between RSS reads in seconds=10\r\n";
    if (!section.empty())
        beside.sections = "[Service2]\r\n" + section;
    beside.services = {1, 2};
}

// An RSS document of items, each with its GUID and the link to its page.
std::string Rss(const std::vector<std::pair<std::string, std::string>>& guidsAndLinks) {
    std::string items;
    for (const auto& [guid, link] : guidsAndLinks)
        items += "<item>\n<title>Item " + guid + "</title>\n<guid isPermaLink=\"false\">" + guid + "</guid>\n<link>" +
                 link + "</link>\n<description>Item " + guid + ".</description>\n</item>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\">\n<channel>\n<title>Valley News</title>\n" +
           items + "</channel>\n</rss>\n";
}

std::string Repeated(const std::string& text, int times) {
    std::string all;
    all.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// Service 1 mails every good story through smtp_scripted.py started with `args`.
void MailStories(const TempDir& base, Beside& beside, const std::vector<std::string>& args) {
    std::vector<std::string> all{base / "smtp-record.txt"};
    all.insert(all.end(), args.begin(), args.end());
    StartServer(beside, "smtp_scripted.py", all);
    if (beside.skipped.empty())
        beside.sections = "[Postiex]\r\nSMTP Server=127.0.0.1:" + std::to_string(beside.server->Port()) +
                          "\r\nUser ID=\r\n[Service1]\r\nSend Good Stories Via Postie=Yes\r\n"
                          "Good Stories Email To=desk@example.com\r\n";
}

// A greeting of continuation lines, one every 50 ms (the script's pause between pieces), for
// longer than the run.
std::string EndlessGreeting() {
    std::string text;
    for (int i = 0; i < 6000; ++i)
        text += "220-wait\n|";
    return text + "220 at last";
}

// Fills the line's output queue from the test's own open of it, so the station's writes find no
// room. The pair hands bytes on in the background: full is when a pause brings no more room.
void FillLine(const PseudoTerminal& line) {
    const int fd = line.Slave();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string chunk(4096, 'f');
    for (int idle = 0; idle < 5;) {
        const ssize_t n = ::write(fd, chunk.data(), chunk.size());
        if (n > 0) {
            idle = 0;
            continue;
        }
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::vector<Scenario> Scenarios() {
    return {
        {"nothing beside", [](const TempDir&, Beside&) {}},
        {"beside an idle watched folder on an FTP server (pyftpdlib)",
         [](const TempDir& base, Beside& beside) {
             beside.served = std::make_unique<TempDir>(base.Path());
             ::mkdir((*beside.served / "in").c_str(), 0755);
             StartServer(beside, "ftp_server.py", {beside.served->Path(), "halvor", "s3cret"});
             if (beside.skipped.empty()) {
                 beside.halvorLines = "Service2=0," + FtpFolder(beside) + "\r\n";
                 beside.services = {1, 2};
             }
         }},
        {"beside a local watched folder of 100,000 files, scan twice, never taken",
         [](const TempDir& base, Beside& beside) {
             const std::string folder = base / "big/";
             ::mkdir(folder.c_str(), 0755);
             if (!benchsupport::MakeSmallFiles(folder, kBigFolderFiles)) {
                 beside.skipped = "the files could not be made";
                 return;
             }
             beside.halvorLines = "Service2=0," + base / "big" + ",ScanTwice\r\n";
             beside.sections = "[ComFileInput]\r\nScan Twice Min Passes=1000000\r\n";
             beside.services = {1, 2};
         }},
        {"beside an FTP server that sends no greeting",
         [](const TempDir& base, Beside& beside) { FtpScripted(base, beside, {"--greeting", "none"}); }},
        {"beside an FTP server that stalls after its greeting (no reply to USER)",
         [](const TempDir& base, Beside& beside) { FtpScripted(base, beside, {"--reply", "USER=none"}); }},
        {"beside an FTP server whose greeting never ends (a continuation line every 50 ms)",
         [](const TempDir& base, Beside& beside) { FtpScripted(base, beside, {"--greeting", EndlessGreeting()}); }},
        {"beside an FTP server that answers LIST 35 s late (watched folder)",
         [](const TempDir& base, Beside& beside) { FtpScripted(base, beside, {"--late", "LIST=35"}); }},
        {"beside an FTP server that drips its replies a byte a second (watched folder)",
         [](const TempDir& base, Beside& beside) {
             // Short replies, so that the logon gets past the greeting within the run.
             FtpScripted(base, beside, {"--drip", kDripSeconds, "--greeting", "220 ok", "--reply", "USER=331 pw",
                                        "--reply", "PASS=230 in", "--reply", "TYPE=200 ok"});
         }},
        {"beside an FTP server whose greeting is one 10 MB line (watched folder)",
         [](const TempDir& base, Beside& beside) { FtpScripted(base, beside, {"--long", "GREETING=10485760"}); }},
        {"beside an RSS feed (118) whose HTTP server never answers",
         [](const TempDir& base, Beside& beside) {
             const std::string url = StartHttp(base, beside);
             if (beside.skipped.empty()) {
                 beside.halvorLines = "Service2=118," + url + "/silent\r\n";
                 beside.services = {1, 2};
             }
         }},
        {"beside an RSS feed (118) whose HTTP server drips the feed a byte a second",
         [](const TempDir& base, Beside& beside) {
             const std::string url = StartHttp(base, beside);
             if (!beside.skipped.empty())
                 return;
             testsupport::WriteFileBytes(base / "fixtures/feed.xml", Rss({{"118-A", url + "/a.html"}}));
             HttpFeed(beside, 118, url + "/drip/feed.xml");
         }},
        {"beside an RSS feed (120) whose item page stalls (a 200 that sends 10 of its 1000 bytes)",
         [](const TempDir& base, Beside& beside) {
             const std::string url = StartHttp(base, beside);
             if (!beside.skipped.empty())
                 return;
             testsupport::WriteFileBytes(base / "fixtures/feed.xml", Rss({{"120-A", url + "/stall"}}));
             HttpFeed(beside, 120, url + "/feed.xml");
         }},
        {"beside a configurable RSS feed (122) whose item page nests divisions 440 KB deep",
         [](const TempDir& base, Beside& beside) {
             const std::string url = StartHttp(base, beside);
             if (!beside.skipped.empty())
                 return;
             testsupport::WriteFileBytes(base / "fixtures/deep.html",
                                         "<html><body><div class=\"story\">" + Repeated("<div>", kDeepPageDivs) +
                                             "<p>Deep down.</p>" + Repeated("</div>", kDeepPageDivs) +
                                             "</div><!-- end --><p>Footer</p></body></html>");
             // Two items, so that a second deep page comes at the next poll within the run.
             testsupport::WriteFileBytes(base / "fixtures/feed.xml",
                                         Rss({{"122-B", url + "/deep.html?b"}, {"122-A", url + "/deep.html"}}));
             HttpFeed(beside, 122, url + "/feed.xml",
                      "Main Rss Guid Block Name=guid\r\nStory RSS Start Of Story Text=<div class=\"story\">\r\n"
                      "Story RSS End Of Story Text=</div><!-- end -->\r\n");
         }},
        {"with every story mailed to an SMTP server that sends no greeting",
         [](const TempDir& base, Beside& beside) {
             MailStories(base, beside, {"--greeting", "none"});
         }},
        {"with every story mailed to an SMTP server that drips its replies a byte a second",
         [](const TempDir& base, Beside& beside) {
             // Short replies, so that the conversation gets past the greeting within the run.
             MailStories(base, beside, {"--drip", kDripSeconds, "--greeting", "220 ok", "--reply", "EHLO=250 ok"});
         }},
        {"beside TXT2COM sending 1 MB to a line that stopped reading",
         [](const TempDir& base, Beside& beside) {
             beside.line = std::make_unique<PseudoTerminal>();
             ::mkdir((base / "TXT2COM").c_str(), 0755);
             testsupport::WriteFileBytes(base / "TXT2COM/big.txt", std::string(1 << 20, 't'));
             beside.halvorLines = "txt2COMEnabled=Yes\r\ntxt2COMPort=TXT,2,9600,N,8,1\r\nFileServiceDelay=1\r\n";
             beside.comPorts = "COM2=" + beside.line->SlavePath() + "\r\n";
             PseudoTerminal* line = beside.line.get();
             beside.afterStart = [line] { FillLine(*line); };
         }},
    };
}

// An AP-style story whose slug the station reports as "Received SLUG".
std::string ApStory(const std::string& slug) {
    std::string body;
    for (int i = 0; i < 12; ++i)
        body += "The council met again on Tuesday to go over the budget line by line, as it does.\r\n";
    return std::string("\x16\x16\x01") + "a0417\x1f" + "r w BC-\n" + "u i " + slug + " 04-11 0123\r\n\x02" + body + "\x04";
}

// The station's standard output as it grows, read from where the last look stopped.
class OutputTail {
public:
    explicit OutputTail(std::string path) : m_path(std::move(path)) {}
    ~OutputTail() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OutputTail(const OutputTail&) = delete;
    OutputTail& operator=(const OutputTail&) = delete;

    // The lines completed since the last call.
    std::vector<std::string> NewLines() {
        if (m_fd < 0)
            m_fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        char buffer[65536];
        ssize_t n;
        while (m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0)
            m_pending.append(buffer, static_cast<std::size_t>(n));
        std::vector<std::string> lines;
        std::size_t at = 0;
        for (std::size_t end; (end = m_pending.find('\n', at)) != std::string::npos; at = end + 1)
            lines.push_back(m_pending.substr(at, end - at));
        m_pending.erase(0, at);
        return lines;
    }

private:
    std::string m_path;
    int m_fd = -1;
    std::string m_pending;
};

struct Result {
    std::string skipped;
    std::vector<double> latencyMs;  // received stories only
    int lost = 0;                   // stories not reported within kStoryLimit
    std::optional<double> closeMs;  // none: still running at kCloseLimit
    int exitCode = 0;
};

// Nearest rank; a lost story counts as longer than any received one.
std::optional<double> Percentile(const Result& r, double p) {
    std::vector<double> sorted = r.latencyMs;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t total = sorted.size() + static_cast<std::size_t>(r.lost);
    if (total == 0)
        return std::nullopt;
    const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(total)));
    const std::size_t index = rank == 0 ? 0 : rank - 1;
    if (index >= sorted.size())
        return std::nullopt;
    return sorted[index];
}

bool ContainsLine(const std::vector<std::string>& lines, const std::string& part) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

Result Run(const std::string& folder, const Scenario& scenario, int number) {
    Result result;
    TempDir base(folder);
    Beside beside;
    PseudoTerminal wire;
    scenario.make(base, beside);
    if (!beside.skipped.empty()) {
        result.skipped = beside.skipped;
        return result;
    }
    ::mkdir((base / "HALVFEED").c_str(), 0755);
    ::mkdir((base / "Wire").c_str(), 0755);
    {
        testsupport::Program mkwire(base.Path(), kBin + "/halvor32-mkwire", {base / "Wire/WIRE.DAT", "4096", "1024"});
        if (!mkwire.Started() || mkwire.Wait() != 0) {
            result.skipped = "halvor32-mkwire failed";
            return result;
        }
    }
    testsupport::WriteFileBytes(base / "HALVFEED/HALVFEED.INI",
                                "[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=1024\r\n"
                                "Service1=0,1,9600,N,8,1\r\n" + beside.halvorLines +
                                "[Drives]\r\nW=" + base.Path() + "\r\n[ComPorts]\r\nCOM1=" + wire.SlavePath() +
                                "\r\n" + beside.comPorts + beside.sections);

    testsupport::Program station(base.Path(), kBin + "/halvor32-headless", {"NoSplash", "NoLockWait"});
    if (!station.Started()) {
        result.skipped = "halvor32-headless did not start";
        return result;
    }
    OutputTail out(station.OutPath());
    std::vector<std::string> seen;
    const auto startLimit = Clock::now() + kStartLimit;
    const auto started = [&] {
        return std::all_of(beside.services.begin(), beside.services.end(), [&](int n) {
            return ContainsLine(seen, "Initializing Service" + std::to_string(n) + " ");
        });
    };
    while (!started()) {
        if (Clock::now() > startLimit) {
            result.skipped = "the station did not start: " + station.Err();
            return result;
        }
        for (std::string& line : out.NewLines())
            seen.push_back(std::move(line));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (beside.afterStart)
        beside.afterStart();
    std::this_thread::sleep_for(kSettle);

    std::vector<std::string> slugs;
    std::vector<std::string> stories;
    for (int i = 0; i < kStories; ++i) {
        char slug[32];
        std::snprintf(slug, sizeof slug, "BESIDE%d-%03d", number, i);
        slugs.push_back(slug);
        stories.push_back(ApStory(slug));
    }
    std::vector<std::optional<Clock::time_point>> sentAt(kStories), receivedAt(kStories);
    const auto first = Clock::now();
    int next = 0;
    int received = 0;
    while (received < kStories) {
        const auto now = Clock::now();
        if (next < kStories && now >= first + next * kStoryEvery) {
            wire.WriteFarEnd(stories[static_cast<std::size_t>(next)]);
            sentAt[static_cast<std::size_t>(next)] = Clock::now();
            ++next;
        }
        for (const std::string& line : out.NewLines()) {
            const std::size_t at = line.find("Received BESIDE");
            if (at == std::string::npos)
                continue;
            const std::string slug = line.substr(at + 9);
            const auto found = std::find(slugs.begin(), slugs.end(), slug);
            const auto i = static_cast<std::size_t>(found - slugs.begin());
            if (found != slugs.end() && sentAt[i] && !receivedAt[i]) {
                receivedAt[i] = Clock::now();
                ++received;
            }
        }
        if (next == kStories && now > *sentAt.back() + kStoryLimit)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < kStories; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (receivedAt[k])
            result.latencyMs.push_back(Ms(*receivedAt[k] - *sentAt[k]));
        else
            ++result.lost;
    }

    const auto term = Clock::now();
    station.Signal(SIGTERM);
    while (!station.Ended() && Clock::now() < term + kCloseLimit) {
        station.Wait(std::chrono::milliseconds(0));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (station.Ended()) {
        result.closeMs = Ms(Clock::now() - term);
        result.exitCode = station.Wait(std::chrono::milliseconds(0));
    }
    return result;
}

std::string MsText(std::optional<double> ms) {
    if (!ms)
        return "none within " + std::to_string(kStoryLimit.count()) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", *ms);
    return text;
}

std::string LatencyText(const Result& r) {
    std::string text = "p50 " + MsText(Percentile(r, 0.5)) + " / p99 " + MsText(Percentile(r, 0.99));
    if (r.lost > 0)
        text += " (" + std::to_string(r.lost) + " of " + std::to_string(kStories) + " lost)";
    return text;
}

void PrintRow(const char* scenario, const Result& r, const Result& baseline) {
    const char* path = "serial story to its Received line; SIGTERM to exit";
    if (!r.skipped.empty()) {
        std::printf("| %s: %s | skipped: %s | | | p99 <= 300 ms, close <= 3 s |\n", path, scenario, r.skipped.c_str());
        std::fflush(stdout);
        return;
    }
    const std::optional<double> p99 = Percentile(r, 0.99);
    const std::optional<double> baseP99 = Percentile(baseline, 0.99);
    char close[64];
    const std::string exitText = r.exitCode == 0 ? "" : " (exit " + std::to_string(r.exitCode) + ")";
    if (r.closeMs && *r.closeMs < 1000)
        std::snprintf(close, sizeof close, "close %.0f ms%s", *r.closeMs, exitText.c_str());
    else if (r.closeMs)
        std::snprintf(close, sizeof close, "close %.2f s%s", *r.closeMs / 1000, exitText.c_str());
    else
        std::snprintf(close, sizeof close, "close > %lld s (killed)", static_cast<long long>(kCloseLimit.count()));
    char ratio[32] = "-";
    if (p99 && baseP99 && *baseP99 > 0)
        std::snprintf(ratio, sizeof ratio, "%.3g", *p99 / *baseP99);
    std::string missed;
    if (!p99 || *p99 > kLatencyGoalMs)
        missed = "p99";
    if (!r.closeMs || *r.closeMs > kCloseGoalMs)
        missed += missed.empty() ? "close" : " and close";
    std::printf("| %s: %s | %s; %s | nothing beside: %s | %s | p99 <= 300 ms, close <= 3 s%s |\n", path, scenario,
                LatencyText(r).c_str(), close, baseline.skipped.empty() ? LatencyText(baseline).c_str() : "skipped",
                ratio, missed.empty() ? "" : (" **missed** (" + missed + ")").c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? std::string(argv[1]) + "/" : "/tmp/";
    const std::vector<Scenario> scenarios = Scenarios();
    Result baseline;
    for (std::size_t i = 0; i < scenarios.size(); ++i) {
        if (argc > 2 && i > 0 && std::string(scenarios[i].name).find(argv[2]) == std::string::npos)
            continue;
        std::fprintf(stderr, "row_stalled: %s\n", scenarios[i].name);
        Result r;
        try {
            r = Run(folder, scenarios[i], static_cast<int>(i));
        } catch (const std::exception& e) {
            r = Result{};
            r.skipped = e.what();
        }
        if (i == 0)
            baseline = r;
        PrintRow(scenarios[i].name, r, baseline);
    }
    return 0;
}
