// Downloading a 50 MB file from a local FTP server (pyftpdlib, started here on loopback) with our
// client, beside the same download by curl in the same run. The two take turns, so both meet the
// same server and the same page cache; the counters give each one's throughput and ours as a
// share of curl's.
#include "BenchSupport.h"
#include "access/FtpClient.h"
#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

constexpr std::size_t kFileBytes = 50u * 1024 * 1024;

double SecondsOf(const std::function<bool()>& download, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = download() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool RunCurl(const std::string& url, const std::string& target) {
    std::vector<std::string> words{"curl", "--silent", "--show-error", "--ftp-method", "nocwd", "--noproxy", "*",
                                   "--output", target, url};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_FtpDownloadBesideCurl(benchmark::State& state) {
    const benchsupport::BenchFolder root, local;
    {
        std::ofstream out(root / "big.bin", std::ios::binary);
        std::string block(1024 * 1024, '\0');
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 131 + i / 7);
        for (std::size_t written = 0; written < kFileBytes; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    testsupport::ServerProcess server("ftp_server.py", {root.Path(), "halvor", "s3cret"});
    CFtpClient client;
    if (!server.IsReady() || !client.LogOnToServer("127.0.0.1", server.Port(), "halvor", "s3cret", "")) {
        state.SkipWithError("no FTP server to download from");
        return;
    }
    const std::string url = "ftp://halvor:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/big.bin";
    double ours = 0, curl = 0;
    bool ok = true;
    for (auto _ : state) {
        ours += SecondsOf([&] { return client.MoveFile("/big.bin", local / "ours.bin", true) && client.m_strErrorMsg.empty(); }, ok);
        curl += SecondsOf([&] { return RunCurl(url, local / "curl.bin"); }, ok);
        ok = ok && std::filesystem::file_size(local / "ours.bin") == kFileBytes &&
             std::filesystem::file_size(local / "curl.bin") == kFileBytes;
    }
    if (!ok) {
        state.SkipWithError("a download failed");
        return;
    }
    const double megabytes = static_cast<double>(kFileBytes) * static_cast<double>(state.iterations()) / 1e6;
    state.counters["ours_MBps"] = megabytes / ours;
    state.counters["curl_MBps"] = megabytes / curl;
    state.counters["ours_to_curl"] = curl / ours;
}
BENCHMARK(BM_FtpDownloadBesideCurl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
