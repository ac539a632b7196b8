// Serial stories through the whole station while a peer beside it stalls: halvor32-headless runs
// in a fresh base folder with an AP-style wire on a pseudo-terminal, and beside it, one scenario at
// a time, an idle FTP folder, big local folders (100,000 files from before the start, or 0 that
// become 200,000 as the stories run), a TXT2BRW folder of 100,000 files, an FTP, HTTP or SMTP
// server that stops answering, answers late, drips its answers or sends a huge line, an item page
// that stalls or nests deep, a TXT2COM line nobody reads, or a type-127 item whose audio file
// blocks on open. Per story the time from writing its
// last byte to its "Received SLUG" line on the station's standard output; then the time from
// SIGTERM to its exit. One table row per scenario beside the run with nothing beside it; the ratio
// is p99 over that run's p99. Each scenario sends 200 stories at the wire's pace (one story a tick
// at most): about a minute each, some twenty-five minutes in all. The base folders are made under
// the first argument (default /tmp); further arguments run only the scenarios whose names hold one
// of them (and the run with nothing beside).
#include "BenchSupport.h"
#include "StationRun.h"
#include "capture/FolderInput.h"
#include "support/PseudoTerminal.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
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

using benchstation::Clock;
using testsupport::PseudoTerminal;
using testsupport::ServerProcess;
using testsupport::TempDir;

// Enough for a p99 that is not the slowest story: at the pace below a scenario runs a minute.
constexpr int kStories = 200;
// About four a second, off the tick's 250 ms so that the stories meet every phase of it.
constexpr auto kStoryEvery = std::chrono::milliseconds(263);
// Start-up done, the peer beside has had its first go before the first story.
constexpr auto kSettle = std::chrono::milliseconds(1500);
// Long enough to see a 30 s time-out run out, short enough to keep the whole run to minutes.
constexpr auto kStoryLimit = std::chrono::seconds(35);
constexpr auto kCloseLimit = std::chrono::seconds(30);
constexpr double kLatencyGoalMs = 300;
constexpr double kCloseGoalMs = 3000;
constexpr int kBigFolderFiles = 100000;
constexpr int kJumpFolderFiles = 200000;
// A scenario's change while the stories run comes once this many were sent (about 5 s in).
constexpr int kAmidStory = 20;
// 440 KB of "<div>" start tags, one inside the other.
constexpr int kDeepPageDivs = 440 * 1024 / 5;
// The dripping servers send a byte a second.
const std::string kDripSeconds = "1";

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
    bool settle = true;                // the first story waits kSettle after the start
    std::function<bool()> amidStories; // once kAmidStory stories were sent; false when it failed
    // After the stories: what of the scenario did not happen, empty when all of it did.
    std::function<std::string()> check;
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

std::string FtpFolder(const Beside& beside) { return benchstation::FtpFolderUrl(beside.server->Port()); }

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

// The station's list file of a scan-twice folder names `files` files, as it does once a round
// went over all of them.
std::string ListHolds(const std::string& list, int files) {
    const std::string text = testsupport::ReadFileBytes(list);
    const auto lines = std::count(text.begin(), text.end(), '\n');
    return lines >= files ? std::string()
                          : "its list file names " + std::to_string(lines) + " of " + std::to_string(files) + " files";
}

// Files left in a folder.
std::size_t FilesIn(const std::string& folder) {
    std::error_code ec;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        ++count;
    return count;
}

// Service 2 watches the folder `name` of the base folder, made with `files` small files that it never
// takes (they never reach the minimum of unchanged scans).
void BigWatchedFolder(const TempDir& base, Beside& beside, const std::string& name, int files) {
    const std::string folder = base / (name + "/");
    ::mkdir(folder.c_str(), 0755);
    if (!benchsupport::MakeSmallFiles(folder, files)) {
        beside.skipped = "the files could not be made";
        return;
    }
    beside.halvorLines = "Service2=0," + base / name + ",ScanTwice\r\n";
    beside.sections = "[ComFileInput]\r\nScan Twice Min Passes=1000000\r\n";
    beside.services = {1, 2};
    beside.check = [list = folder + CFolderInput::kScanTwiceListName, files] { return ListHolds(list, files); };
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
         [](const TempDir& base, Beside& beside) { BigWatchedFolder(base, beside, "big", kBigFolderFiles); }},
        {"a station started with 100,000 files in a local watched folder (scan twice, never taken), stories from its start",
         [](const TempDir& base, Beside& beside) {
             BigWatchedFolder(base, beside, "big", kBigFolderFiles);
             beside.settle = false;
         }},
        {"beside a local watched folder that jumps from 0 to 200,000 files as the stories run (scan twice, never taken)",
         [](const TempDir& base, Beside& beside) {
             // The files are made in a folder beside the watched one, and the two folders trade
             // places in one rename: the watched folder holds no file, then all of them.
             BigWatchedFolder(base, beside, "staged", kJumpFolderFiles);
             ::mkdir((base / "big").c_str(), 0755);
             beside.halvorLines = "Service2=0," + base / "big" + ",ScanTwice\r\n";
             beside.amidStories = [staged = base / "staged", watched = base / "big"] {
                 return ::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, watched.c_str(), RENAME_EXCHANGE) == 0;
             };
             beside.check = [list = base / "big/" + CFolderInput::kScanTwiceListName] {
                 return ListHolds(list, kJumpFolderFiles);
             };
         }},
        {"beside TXT2BRW holding 100,000 story files, one taken a second (FileServiceDelay=1)",
         [](const TempDir& base, Beside& beside) {
             const std::string folder = base / "TXT2BRW/";
             ::mkdir(folder.c_str(), 0755);
             if (!benchsupport::MakeSmallFiles(folder, kBigFolderFiles, "Folder story b r\r\nA story handed in as a file.\r\n"))
                 beside.skipped = "the files could not be made";
             beside.halvorLines = "FileServiceDelay=1\r\n";
             beside.check = [folder] {
                 return FilesIn(folder) < static_cast<std::size_t>(kBigFolderFiles) ? std::string() : "no file of TXT2BRW was taken";
             };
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
             FtpScripted(base, beside, benchstation::DrippingFtpArgs(kDripSeconds));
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
        {"beside a type-127 folder whose item's audio file blocks on open (a FIFO nobody writes)",
         [](const TempDir& base, Beside& beside) {
             ::mkdir((base / "items").c_str(), 0755);
             ::mkdir((base / "Audio").c_str(), 0755);
             testsupport::WriteFileBytes(base / "items/0412.xml",
                                         "<Story><Item><SLUG>Stuck</SLUG><FILENAME>0412.wav</FILENAME></Item></Story>");
             if (::mkfifo((base / "items/0412.mp3").c_str(), 0600) != 0)
                 beside.skipped = "the FIFO could not be made";
             beside.halvorLines = "Service2=127," + base / "items" + "\r\n";
             beside.sections = "[ComFileInput]\r\nDelayInSeconds=0\r\nScan Twice Min Passes=0\r\n"
                               "[Service2]\r\nAudio Path=" + base / "Audio" + "\r\n";
             beside.services = {1, 2};
             // The item waits for its audio the whole run: nothing reaches the Audio Path.
             beside.check = [item = base / "items/0412.xml", audio = base / "Audio"] {
                 return ::access(item.c_str(), F_OK) == 0 && FilesIn(audio) == 0 ? std::string()
                                                                                : "the item did not wait for its audio";
             };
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

struct Result {
    std::string skipped;
    std::vector<double> latencyMs;  // received stories only
    int lost = 0;                   // stories not reported within kStoryLimit
    std::optional<double> closeMs;  // none: still running at kCloseLimit
    int exitCode = 0;
    std::string unshown;            // what of the scenario did not happen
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
    benchstation::Station station(base, {"Service1=0,1,9600,N,8,1\r\n" + beside.halvorLines,
                                         "COM1=" + wire.SlavePath() + "\r\n" + beside.comPorts, beside.sections});
    if (!station.WaitServices(beside.services)) {
        result.skipped = station.Failure();
        return result;
    }
    if (beside.afterStart)
        beside.afterStart();
    if (beside.settle)
        std::this_thread::sleep_for(kSettle);

    std::vector<std::string> slugs;
    std::vector<std::string> stories;
    for (int i = 0; i < kStories; ++i) {
        char slug[32];
        std::snprintf(slug, sizeof slug, "BESIDE%d-%03d", number, i);
        slugs.push_back(slug);
        stories.push_back(benchstation::ApStory(slug));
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
            if (next == kAmidStory && beside.amidStories && !beside.amidStories())
                result.skipped = "the change amid the stories failed";
        }
        for (const std::string& line : station.NewLines()) {
            const std::string slug = benchstation::ReceivedSlug(line, "BESIDE");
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
            result.latencyMs.push_back(benchstation::Ms(*receivedAt[k] - *sentAt[k]));
        else
            ++result.lost;
    }

    if (beside.check)
        result.unshown = beside.check();
    const benchstation::Station::Closed closed = station.Close(kCloseLimit);
    result.closeMs = closed.ms;
    result.exitCode = closed.exitCode;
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
    if (!r.unshown.empty())
        text += " (not as meant: " + r.unshown + ")";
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
        const std::string name = scenarios[i].name;
        const auto named = [&](const char* part) { return name.find(part) != std::string::npos; };
        if (i > 0 && argc > 2 && std::none_of(argv + 2, argv + argc, named))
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
