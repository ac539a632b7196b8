// Watched folders on FTP servers at the station's default settings (a file is taken once 20 scans
// found it unchanged, DelayInSeconds 5, FileServiceDelay 5), through the whole station:
// halvor32-headless with one AP-style service per folder, each folder on a loopback server of its
// own. A file holds one story; it is written beside the server's folder and renamed in, and timed
// from then to the station's "Received SLUG" line. Five stations, one after another:
//   - an idle plain folder on ftp_scripted.py, whose record holds every command the station sends:
//     what a round sends, and the time from one round's LIST to the next;
//   - a folder on ftp_scripted.py whose listing names a file: the LISTs and commands from its
//     first sight to its download;
//   - one folder alone (pyftpdlib), files dropped one after another, on a server with MDTM and on
//     one without;
//   - a backlog of 50 files dropped at once into one folder;
//   - five folders on five servers, a file dropped into each at once;
//   - one folder beside a folder on a server that drips every reply a byte a second.
// Rows: the idle round; where a drop's time goes; the folder alone against (passes + 1) rounds;
// the folder on a server without MDTM, the slowest of the five, and the folder beside the dripping
// server, against the folder alone; the backlog's files a minute. Each drop takes about a minute
// and the backlog about eight: with 3 drops per folder the whole run takes about twenty. The
// base folders are made under the first argument (default /tmp); a second argument gives the
// drops per folder (default 3).
#include "StationRun.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using benchstation::Clock;
using testsupport::ServerProcess;
using testsupport::TempDir;

// The station's default "Scan Twice Min Passes": a file is taken at its 21st scan.
constexpr int kPasses = 20;
// The logon is done and the folders' first rounds ran before the first drop.
constexpr auto kSettle = std::chrono::seconds(5);
// Long enough for an idle round's pacing to show in its mean.
constexpr auto kIdleSpell = std::chrono::seconds(30);
// A file not stored by then counts as never stored.
constexpr auto kDropLimit = std::chrono::seconds(240);
// After a story is in, its file is deleted off the tick: the next drop waits for that.
constexpr auto kDeleteLimit = std::chrono::seconds(90);
constexpr auto kCloseLimit = std::chrono::seconds(30);
constexpr auto kDropSpacing = std::chrono::milliseconds(1700);
// The backlog's files, all dropped at once into one folder, and how long they may take.
constexpr int kBacklogFiles = 50;
constexpr auto kBacklogLimit = std::chrono::minutes(20);

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A pyftpdlib server over a folder of its own, which holds the watched folder "in"; `options`
// follow its account.
struct ServedFolder {
    ServedFolder(const TempDir& base, const std::vector<std::string>& options) : root(base.Path()) {
        ::mkdir((root / "in").c_str(), 0755);
        std::vector<std::string> args{root.Path(), "halvor", "s3cret"};
        args.insert(args.end(), options.begin(), options.end());
        server = std::make_unique<ServerProcess>("ftp_server.py", args);
    }
    TempDir root;
    std::unique_ptr<ServerProcess> server;
    int dropped = 0;
};

// --- what the station sends: ftp_scripted.py's record ---

// A command as the record shows it: the verb, with its argument for TYPE.
struct Command {
    Clock::time_point at;
    std::string text;
};

struct Recorded {
    std::string skipped;
    std::vector<Command> commands;  // from the first LIST on
};

// A station whose only service watches "in" on ftp_scripted.py, started with the arguments
// `serverArgs` makes in the base folder; the commands the server got from the first LIST on, until
// one is `last` or `spell` went by.
Recorded RecordCommands(const std::string& where,
                        const std::function<std::vector<std::string>(const TempDir& base)>& serverArgs,
                        Clock::duration spell, const std::string& last) {
    Recorded recorded;
    TempDir base(where);
    const std::string recordPath = base / "ftp-record.txt";
    std::vector<std::string> args{recordPath};
    const std::vector<std::string> more = serverArgs(base);
    args.insert(args.end(), more.begin(), more.end());
    ServerProcess server("ftp_scripted.py", args);
    if (!server.IsReady()) {
        recorded.skipped = "ftp_scripted.py did not start";
        return recorded;
    }
    benchstation::Station station(base, {"Service1=0," + benchstation::FtpFolderUrl(server.Port()) + "\r\n", "", ""});
    if (!station.WaitServices({1})) {
        recorded.skipped = station.Failure();
        return recorded;
    }
    benchstation::GrowingFile record(recordPath);
    // The first LIST comes after the logon, within seconds.
    const auto limit = Clock::now() + spell + std::chrono::seconds(60);
    std::vector<Command>& commands = recorded.commands;
    while (Clock::now() < limit && (commands.empty() || Clock::now() < commands.front().at + spell) &&
           (commands.empty() || commands.back().text != last)) {
        for (const std::string& line : record.NewLines()) {
            const std::string verb = line.substr(0, line.find_first_of(" \r"));
            if (commands.empty() && verb != "LIST")
                continue;
            commands.push_back({Clock::now(), verb == "TYPE" ? line.substr(0, line.find('\r')) : verb});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    station.Close(kCloseLimit);
    return recorded;
}

struct IdleRounds {
    std::string skipped;
    std::map<std::string, int> commands;  // after the first LIST, up to the last
    int rounds = 0;                       // LISTs after the first
    double roundSeconds = 0;              // from the first LIST to the last, over rounds
};

IdleRounds RunIdleRounds(const std::string& where) {
    const Recorded recorded = RecordCommands(where, [](const TempDir&) { return std::vector<std::string>{}; }, kIdleSpell, "");
    IdleRounds idle;
    idle.skipped = recorded.skipped;
    std::map<std::string, int> since;  // commands since the last LIST
    std::optional<Clock::time_point> lastList;
    for (std::size_t i = 1; i < recorded.commands.size(); ++i) {
        const Command& command = recorded.commands[i];
        ++since[command.text];
        if (command.text == "LIST") {
            lastList = command.at;
            ++idle.rounds;
            for (const auto& [text, count] : since)
                idle.commands[text] += count;
            since.clear();
        }
    }
    if (idle.skipped.empty() && !lastList)
        idle.skipped = "no two rounds within " + std::to_string(kIdleSpell.count()) + " s";
    else if (lastList)
        idle.roundSeconds = Seconds(*lastList - recorded.commands.front().at) / idle.rounds;
    return idle;
}

// A file listed from the first LIST on, on its way to its download: the LISTs until its RETR, and
// what came after the scan that found it unchanged often enough.
struct ListedFile {
    std::string skipped;
    int lists = 0;       // before the RETR
    double seconds = 0;  // from the first LIST to the RETR
    double ready = 0;    // from the first LIST to the (passes + 1)th
    std::string after;   // the commands after that one, each but TYPE and PASV with its time from it
};

ListedFile RunListedFile(const std::string& where) {
    const Recorded recorded = RecordCommands(
        where,
        [](const TempDir& base) {
            // The listing names one file, which the download brings as these very bytes: its
            // size is the listing's length.
            char line[128];
            const int size = std::snprintf(line, sizeof line, "-rw-r--r--   1 halvor   halvor   %8d Jan 02  2020 story.txt\r\n", 0);
            std::snprintf(line, sizeof line, "-rw-r--r--   1 halvor   halvor   %8d Jan 02  2020 story.txt\r\n", size);
            testsupport::WriteFileBytes(base / "listing.txt", line);
            // Its MDTM time, to the second, on the day the listing gives.
            return std::vector<std::string>{"--content", base / "listing.txt", "--reply", "MDTM=213 20200102101112"};
        },
        kDropLimit, "RETR");
    ListedFile file;
    file.skipped = recorded.skipped;
    if (!file.skipped.empty())
        return file;
    if (recorded.commands.empty() || recorded.commands.back().text != "RETR") {
        file.skipped = "no RETR within " + std::to_string(kDropLimit.count()) + " s";
        return file;
    }
    const Clock::time_point first = recorded.commands.front().at;
    std::optional<Clock::time_point> ready;
    for (const Command& command : recorded.commands) {
        if (ready) {
            char at[32];
            std::snprintf(at, sizeof at, " +%.1f s", Seconds(command.at - *ready));
            const bool listingStep = command.text == "PASV" || command.text.rfind("TYPE", 0) == 0;
            file.after += (file.after.empty() ? "" : ", ") + command.text + (listingStep ? "" : at);
        }
        if (command.text == "LIST" && ++file.lists == kPasses + 1) {
            ready = command.at;
            file.ready = Seconds(command.at - first);
        }
    }
    file.seconds = Seconds(recorded.commands.back().at - first);
    return file;
}

// --- the drops ---

using DropTimes = std::vector<std::optional<double>>;  // seconds from drop to store; none: never stored

// One story file into each folder at once, and the seconds until each one's "Received" line; then
// the wait until the station deleted them.
void DropOnce(benchstation::Station& station, std::vector<std::unique_ptr<ServedFolder>>& folders,
              std::vector<DropTimes>& times) {
    const std::size_t count = folders.size();
    std::vector<std::string> slugs(count), staged(count), dropped(count);
    for (std::size_t i = 0; i < count; ++i) {
        ServedFolder& folder = *folders[i];
        slugs[i] = "FTP" + std::to_string(i) + "-" + std::to_string(folder.dropped++);
        staged[i] = folder.root / (slugs[i] + ".tmp");
        dropped[i] = folder.root / ("in/" + slugs[i] + ".txt");
        testsupport::WriteFileBytes(staged[i], benchstation::ApStory(slugs[i]));
    }
    std::vector<Clock::time_point> droppedAt(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (std::rename(staged[i].c_str(), dropped[i].c_str()) != 0)
            throw std::runtime_error("cannot drop " + dropped[i]);
        droppedAt[i] = Clock::now();
    }
    DropTimes got(count);
    std::size_t stored = 0;
    for (const auto limit = Clock::now() + kDropLimit; stored < count && Clock::now() < limit;) {
        for (const std::string& line : station.NewLines()) {
            const auto found = std::find(slugs.begin(), slugs.end(), benchstation::ReceivedSlug(line, "FTP"));
            const auto i = static_cast<std::size_t>(found - slugs.begin());
            if (found != slugs.end() && !got[i]) {
                got[i] = Seconds(Clock::now() - droppedAt[i]);
                ++stored;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::size_t i = 0; i < count; ++i)
        times[i].push_back(got[i]);
    const auto there = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0;
    };
    for (const auto limit = Clock::now() + kDeleteLimit;
         std::any_of(dropped.begin(), dropped.end(), there) && Clock::now() < limit;)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

struct DropRun {
    std::string skipped;
    std::vector<DropTimes> folders;  // [folder][drop]
};

// A station with `good` folders on pyftpdlib servers (started with `options`) and, with `drip`,
// one more on a server that drips its replies; `drops` times a file into each good folder at once.
DropRun RunDrops(const std::string& where, int good, bool drip, int drops, const std::vector<std::string>& options = {}) {
    DropRun run;
    TempDir base(where);
    std::vector<std::unique_ptr<ServedFolder>> folders;
    std::string serviceLines;
    std::vector<int> services;
    const auto addService = [&](int port) {
        services.push_back(static_cast<int>(services.size()) + 1);
        serviceLines += "Service" + std::to_string(services.back()) + "=0," + benchstation::FtpFolderUrl(port) + "\r\n";
    };
    for (int i = 0; i < good; ++i) {
        folders.push_back(std::make_unique<ServedFolder>(base, options));
        if (!folders.back()->server->IsReady()) {
            run.skipped = "ftp_server.py did not start";
            return run;
        }
        addService(folders.back()->server->Port());
    }
    std::unique_ptr<ServerProcess> dripping;
    if (drip) {
        std::vector<std::string> args{base / "drip-record.txt"};
        const std::vector<std::string> dripArgs = benchstation::DrippingFtpArgs("1");
        args.insert(args.end(), dripArgs.begin(), dripArgs.end());
        dripping = std::make_unique<ServerProcess>("ftp_scripted.py", args);
        if (!dripping->IsReady()) {
            run.skipped = "ftp_scripted.py did not start";
            return run;
        }
        addService(dripping->Port());
    }
    benchstation::Station station(base, {serviceLines, "", ""});
    if (!station.WaitServices(services)) {
        run.skipped = station.Failure();
        return run;
    }
    std::this_thread::sleep_for(kSettle);
    run.folders.resize(folders.size());
    for (int i = 0; i < drops; ++i) {
        std::fprintf(stderr, "row_ftpfolders: drop %d of %d\n", i + 1, drops);
        DropOnce(station, folders, run.folders);
        // The next drop meets the rounds and the idle countdown at another phase.
        std::this_thread::sleep_for(kDropSpacing * (i + 1));
    }
    station.Close(kCloseLimit);
    return run;
}

// --- a backlog ---

struct Backlog {
    std::string skipped;
    std::vector<double> stored;  // seconds from the drop to each story's "Received" line, in order
};

// `files` story files dropped at once into one folder on one pyftpdlib server (one account):
// when each one's story is in.
Backlog RunBacklog(const std::string& where, int files) {
    Backlog backlog;
    TempDir base(where);
    ServedFolder folder(base, {});
    if (!folder.server->IsReady()) {
        backlog.skipped = "ftp_server.py did not start";
        return backlog;
    }
    benchstation::Station station(base, {"Service1=0," + benchstation::FtpFolderUrl(folder.server->Port()) + "\r\n", "", ""});
    if (!station.WaitServices({1})) {
        backlog.skipped = station.Failure();
        return backlog;
    }
    std::this_thread::sleep_for(kSettle);
    std::vector<std::string> staged;
    for (int i = 0; i < files; ++i) {
        const std::string slug = "FTPLOG-" + std::to_string(i);
        staged.push_back(folder.root / (slug + ".tmp"));
        testsupport::WriteFileBytes(staged.back(), benchstation::ApStory(slug));
    }
    const Clock::time_point dropped = Clock::now();
    for (int i = 0; i < files; ++i) {
        const std::string name = folder.root / ("in/FTPLOG-" + std::to_string(i) + ".txt");
        if (std::rename(staged[static_cast<std::size_t>(i)].c_str(), name.c_str()) != 0)
            throw std::runtime_error("cannot drop " + name);
    }
    for (const auto limit = dropped + kBacklogLimit; static_cast<int>(backlog.stored.size()) < files && Clock::now() < limit;) {
        for (const std::string& line : station.NewLines()) {
            if (!benchstation::ReceivedSlug(line, "FTPLOG-").empty())
                backlog.stored.push_back(Seconds(Clock::now() - dropped));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    station.Close(kCloseLimit);
    return backlog;
}

// --- the rows ---

// The median, a file never stored counting as slower than any; none when that is the median.
std::optional<double> Median(DropTimes times) {
    std::sort(times.begin(), times.end(), [](const std::optional<double>& a, const std::optional<double>& b) {
        return b ? a && *a < *b : a.has_value();
    });
    return times.empty() ? std::nullopt : times[(times.size() - 1) / 2];
}

std::string SecondsText(std::optional<double> seconds) {
    if (!seconds)
        return "not stored in " + std::to_string(kDropLimit.count()) + " s";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", *seconds);
    return text;
}

std::string TimesText(const DropTimes& times) {
    std::string text;
    for (const std::optional<double>& t : times)
        text += (text.empty() ? "" : ", ") + SecondsText(t);
    return text;
}

void PrintRow(const std::string& path, const std::string& ours, const std::string& anchor, std::optional<double> ratio,
              const std::string& goal) {
    char ratioText[32] = "";
    if (ratio)
        std::snprintf(ratioText, sizeof ratioText, "%.3g", *ratio);
    std::printf("| FTP folders at default settings: %s | %s | %s | %s | %s |\n", path.c_str(), ours.c_str(), anchor.c_str(),
                ratioText, goal.c_str());
    std::fflush(stdout);
}

void PrintSkipped(const std::string& path, const std::string& why, const std::string& goal) {
    PrintRow(path, "skipped: " + why, "", std::nullopt, goal);
}

std::optional<double> Ratio(std::optional<double> ours, std::optional<double> anchor) {
    if (!ours || !anchor || *anchor <= 0)
        return std::nullopt;
    return *ours / *anchor;
}

template <typename Run> auto Guarded(const char* what, Run run) -> decltype(run()) {
    std::fprintf(stderr, "row_ftpfolders: %s\n", what);
    try {
        return run();
    } catch (const std::exception& e) {
        decltype(run()) failed;
        failed.skipped = e.what();
        return failed;
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string where = argc > 1 ? std::string(argv[1]) + "/" : "/tmp/";
    const int drops = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    const char* idlePath = "an idle plain folder's round (every command the scripted server got)";
    const char* idleGoal = "<= 0 besides one LIST with its TYPE and PASV";
    const IdleRounds idle = Guarded("an idle folder", [&] { return RunIdleRounds(where); });
    std::optional<double> round;
    if (!idle.skipped.empty()) {
        PrintSkipped(idlePath, idle.skipped, idleGoal);
    } else {
        round = idle.roundSeconds;
        // A listing's own commands (its TYPE, PASV and LIST), once a round; anything else, or one
        // of them more often, is more.
        int besides = 0;
        std::string sent;
        for (const auto& [command, count] : idle.commands) {
            sent += (sent.empty() ? "" : ", ") + command + " " + std::to_string(count);
            const bool listing = command == "LIST" || command == "PASV" || command.rfind("TYPE", 0) == 0;
            besides += listing ? std::abs(count - idle.rounds) : count;
        }
        char ours[256];
        std::snprintf(ours, sizeof ours,
                      "%.2f commands a round besides one LIST with its TYPE and PASV; a round every %.2f s (%s in %d rounds)",
                      static_cast<double>(besides) / idle.rounds, *round, sent.c_str(), idle.rounds);
        PrintRow(idlePath, ours, "", std::nullopt, idleGoal);
    }

    const char* listedPath =
        "where a drop's time goes: a file listed from the first LIST on (scripted server), the LISTs until its download";
    const ListedFile listed = Guarded("a listed file", [&] { return RunListedFile(where); });
    if (!listed.skipped.empty()) {
        PrintSkipped(listedPath, listed.skipped, "none: the parts of the rows below");
    } else {
        char ours[512];
        std::snprintf(ours, sizeof ours, "%.1f s from the first LIST to RETR: LIST no. %d at %.1f s, then %s", listed.seconds,
                      kPasses + 1, listed.ready, listed.after.c_str());
        PrintRow(listedPath, ours,
                 round ? std::to_string(kPasses + 1) + " rounds: " + SecondsText(*round * (kPasses + 1)) : "no round measured",
                 Ratio(listed.seconds, round ? std::optional<double>(*round * (kPasses + 1)) : std::nullopt),
                 "none: the parts of the rows below");
    }

    const std::string alonePath = "one folder alone: drop to store, against " + std::to_string(kPasses + 1) + " idle rounds";
    const DropRun alone = Guarded("one folder alone", [&] { return RunDrops(where, 1, false, drops); });
    std::optional<double> aloneMedian;
    if (!alone.skipped.empty()) {
        PrintSkipped(alonePath, alone.skipped, "<= 1");
    } else {
        aloneMedian = Median(alone.folders[0]);
        const std::optional<double> rounds = round ? std::optional<double>(*round * (kPasses + 1)) : std::nullopt;
        PrintRow(alonePath, "median " + SecondsText(aloneMedian) + " (" + TimesText(alone.folders[0]) + ")",
                 rounds ? std::to_string(kPasses + 1) + " rounds: " + SecondsText(rounds) : "no round measured",
                 Ratio(aloneMedian, rounds), "<= 1");
    }
    const std::string aloneText = "alone: " + SecondsText(aloneMedian);

    const char* withoutPath = "one folder alone on a server without MDTM: drop to store, against the folder alone";
    const DropRun without = Guarded("one folder alone without MDTM", [&] {
        return RunDrops(where, 1, false, drops, {"--mdtm", "none"});
    });
    if (!without.skipped.empty()) {
        PrintSkipped(withoutPath, without.skipped, "<= 1.3");
    } else {
        const std::optional<double> median = Median(without.folders[0]);
        PrintRow(withoutPath, "median " + SecondsText(median) + " (" + TimesText(without.folders[0]) + ")", aloneText,
                 Ratio(median, aloneMedian), "<= 1.3");
    }

    const std::string backlogPath = "a backlog of " + std::to_string(kBacklogFiles) +
                                    " files dropped at once into one folder (one account): files a minute from the "
                                    "first story to the last";
    const Backlog backlog = Guarded("a backlog", [&] { return RunBacklog(where, kBacklogFiles); });
    if (!backlog.skipped.empty()) {
        PrintSkipped(backlogPath, backlog.skipped, ">= 6 files a minute");
    } else if (backlog.stored.size() < 2) {
        PrintSkipped(backlogPath, std::to_string(backlog.stored.size()) + " stories in " +
                                      std::to_string(kBacklogLimit.count()) + " minutes", ">= 6 files a minute");
    } else {
        const double first = backlog.stored.front();
        const double last = backlog.stored.back();
        const double perMinute = 60.0 * static_cast<double>(backlog.stored.size() - 1) / (last - first);
        char ours[256];
        std::snprintf(ours, sizeof ours, "%.1f files a minute (%zu of %d stored; the first %.1f s after the drop, the last %.1f s)",
                      perMinute, backlog.stored.size(), kBacklogFiles, first, last);
        PrintRow(backlogPath, ours, "", std::nullopt, ">= 6 files a minute");
    }

    const char* fivePath =
        "five folders on five servers at once: the slowest folder's median drop to store, against the folder alone";
    const DropRun five = Guarded("five folders", [&] { return RunDrops(where, 5, false, drops); });
    if (!five.skipped.empty()) {
        PrintSkipped(fivePath, five.skipped, "<= 1.2");
    } else {
        std::optional<double> slowest = 0.0;
        std::string each;
        DropTimes all;
        for (const DropTimes& folder : five.folders) {
            const std::optional<double> median = Median(folder);
            each += (each.empty() ? "" : ", ") + SecondsText(median);
            if (!median || (slowest && *median > *slowest))
                slowest = median;
            all.insert(all.end(), folder.begin(), folder.end());
        }
        PrintRow(fivePath, "slowest " + SecondsText(slowest) + " (medians " + each + "; every drop " + TimesText(all) + ")",
                 aloneText, Ratio(slowest, aloneMedian), "<= 1.2");
    }

    const char* dripPath = "one folder beside a folder on a server that drips its replies a byte a second: drop to store, "
                           "against the folder alone";
    const DropRun drip = Guarded("beside a dripping server", [&] { return RunDrops(where, 1, true, drops); });
    if (!drip.skipped.empty()) {
        PrintSkipped(dripPath, drip.skipped, "<= 1.2");
    } else {
        const std::optional<double> median = Median(drip.folders[0]);
        PrintRow(dripPath, "median " + SecondsText(median) + " (" + TimesText(drip.folders[0]) + ")", aloneText,
                 Ratio(median, aloneMedian), "<= 1.2");
    }
    return 0;
}
