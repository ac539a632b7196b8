// One poll of a watched folder whose files are never taken (they never reach the minimum of
// unchanged scans), with the whole round it hands the input's worker (listing, scan, choice),
// against what lies underneath a scan: readdir of the folder and fstatat of each entry inside it.
// Folders of 10 to 100,000 small files, made under the first argument (default /tmp/), whose disk
// and file system are the ones measured.
#include "BenchSupport.h"
#include "capture/ComWireService.h"

#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace {

// Every entry's name and its stat, as any scan of the folder must have them.
std::size_t ReaddirAndStat(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        std::abort();
    const int fd = ::dirfd(dir);
    std::size_t regular = 0;
    struct stat st {};
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.' && (entry->d_name[1] == 0 || (entry->d_name[1] == '.' && entry->d_name[2] == 0)))
            continue;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ++regular;
    }
    ::closedir(dir);
    return regular;
}

void ScanRow(const std::string& base, int files, int rounds) {
    const benchsupport::BenchFolder folder(base);
    const std::string in = folder / "in/";
    if (::mkdir(in.c_str(), 0755) != 0 || !benchsupport::MakeSmallFiles(in, files)) {
        std::perror("halvor-bench: the folder's files");
        std::abort();
    }

    benchsupport::QuietStation station;
    station.settings.m_nScanTwiceMinPasses = INT_MAX;
    CComWireService service(station);
    service.ConfigureInput("0," + folder / "in", 100);
    const std::uint8_t* raw = nullptr;
    int n = 0;
    // The poll, then the round it asked for, done.
    const auto pollAndRound = [&] {
        if (service.ReadStory(&raw, &n) || !service.Input()->WaitIdle(600000))
            std::abort();
    };
    // The first rounds meet every file for the first time; from then on a round is what an idle
    // folder costs.
    for (int i = 0; i < 3; ++i)
        pollAndRound();
    if (ReaddirAndStat(in) != static_cast<std::size_t>(files))
        std::abort();

    const auto none = [](bool) {};
    const benchsupport::PairTimes times = benchsupport::RunInterleaved(
        rounds, none,
        pollAndRound, [&] { ReaddirAndStat(in); });
    char path[160];
    std::snprintf(path, sizeof path,
                  "one poll and its round of a watched folder of %d files, none taken (vs readdir + fstatat of each)", files);
    benchsupport::PrintRow(path, times, false, "<= 2");
}

} // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? std::string(argv[1]) + "/" : "/tmp/";
    ScanRow(base, 10, 4000);
    ScanRow(base, 100, 2000);
    ScanRow(base, 1000, 400);
    ScanRow(base, 10000, 60);
    ScanRow(base, 100000, 12);
    return 0;
}
