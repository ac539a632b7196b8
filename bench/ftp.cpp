// Downloads from a local FTP server (pyftpdlib, started here on loopback) with our client, beside
// the same downloads by libcurl in the same process. Each side logs on once and keeps its control
// connection (curl's easy handle keeps it in its cache), so what is compared is the downloads
// themselves: one 50 MB file for throughput, and runs of small files for the cost of each
// transfer's commands. The two take turns, so both meet the same server and the same page cache;
// the counters give each one's figure and ours as a share of curl's. Each figure comes from the
// median download: on a busy loopback a data connection now and then waits a second for its
// connect to be tried again, which says nothing of either client.
#include "BenchSupport.h"
#include "access/FtpClient.h"
#include "support/ServerProcess.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBigFileBytes = 50u * 1024 * 1024;
constexpr std::size_t kSmallFileBytes = 4096;
constexpr int kSmallFiles = 50;

double SecondsOf(const std::function<bool()>& download, bool& ok) {
    const auto start = std::chrono::steady_clock::now();
    ok = download() && ok;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void WriteFile(const std::string& path, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    std::string block(std::min<std::size_t>(bytes, 1024 * 1024), '\0');
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + i / 7);
    for (std::size_t written = 0; written < bytes; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(std::min(block.size(), bytes - written)));
}

// One libcurl easy handle for the whole run: its connection cache keeps the logon.
class CurlDownloader {
public:
    CurlDownloader() : m_handle(curl_easy_init(), curl_easy_cleanup) {
        curl_easy_setopt(m_handle.get(), CURLOPT_NOPROXY, "*");
        curl_easy_setopt(m_handle.get(), CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
        // Reads as big as ours.
        curl_easy_setopt(m_handle.get(), CURLOPT_BUFFERSIZE, 65536L);
        curl_easy_setopt(m_handle.get(), CURLOPT_WRITEFUNCTION, &CurlDownloader::Write);
    }
    bool Get(const std::string& url, const std::string& target) {
        std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(target.c_str(), "wb"), std::fclose);
        if (!out)
            return false;
        curl_easy_setopt(m_handle.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(m_handle.get(), CURLOPT_WRITEDATA, out.get());
        return curl_easy_perform(m_handle.get()) == CURLE_OK;
    }

private:
    static std::size_t Write(char* data, std::size_t size, std::size_t count, void* file) {
        return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
    }
    std::unique_ptr<CURL, void (*)(CURL*)> m_handle;
};

// The server over root, our client logged on to it, curl's handle, and the URL base with the
// account in it; a skip when there is no server.
struct Sides {
    explicit Sides(const std::string& root) : server("ftp_server.py", {root, "halvor", "s3cret"}) {
        ready = server.IsReady() && client.LogOnToServer("127.0.0.1", server.Port(), "halvor", "s3cret", "");
        base = "ftp://halvor:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/";
    }
    testsupport::ServerProcess server;
    CFtpClient client;
    CurlDownloader curl;
    std::string base;
    bool ready = false;
};

double Median(std::vector<double> seconds) {
    std::nth_element(seconds.begin(), seconds.begin() + static_cast<std::ptrdiff_t>(seconds.size() / 2), seconds.end());
    return seconds[seconds.size() / 2];
}

// units per second of the median download of each side.
void Report(benchmark::State& state, bool ok, const std::vector<double>& ours, const std::vector<double>& curl,
            double units, const char* unit) {
    if (!ok || ours.empty() || curl.empty()) {
        state.SkipWithError("a download failed");
        return;
    }
    state.counters[std::string("ours_") + unit] = units / Median(ours);
    state.counters[std::string("curl_") + unit] = units / Median(curl);
    state.counters["ours_to_curl"] = Median(curl) / Median(ours);
}

void BM_FtpDownloadBesideLibcurl(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const benchsupport::BenchFolder root, local;
    WriteFile(root / "big.bin", kBigFileBytes);
    Sides sides(root.Path());
    if (!sides.ready) {
        state.SkipWithError("no FTP server to download from");
        return;
    }
    std::vector<double> ours, curl;
    bool ok = true;
    for (auto _ : state) {
        ours.push_back(SecondsOf([&] {
            return sides.client.MoveFile("/big.bin", local / "ours.bin", true) && sides.client.m_strErrorMsg.empty();
        }, ok));
        curl.push_back(SecondsOf([&] { return sides.curl.Get(sides.base + "big.bin", local / "curl.bin"); }, ok));
        ok = ok && std::filesystem::file_size(local / "ours.bin") == kBigFileBytes &&
             std::filesystem::file_size(local / "curl.bin") == kBigFileBytes;
    }
    Report(state, ok, ours, curl, static_cast<double>(kBigFileBytes) / 1e6, "MBps");
}
BENCHMARK(BM_FtpDownloadBesideLibcurl)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FtpSmallFilesBesideLibcurl(benchmark::State& state) {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const benchsupport::BenchFolder root, local;
    for (int i = 0; i < kSmallFiles; ++i)
        WriteFile(root / ("small" + std::to_string(i) + ".txt"), kSmallFileBytes);
    Sides sides(root.Path());
    if (!sides.ready) {
        state.SkipWithError("no FTP server to download from");
        return;
    }
    std::vector<double> ours, curl;
    bool ok = true;
    for (auto _ : state) {
        for (int i = 0; i < kSmallFiles; ++i) {
            const std::string name = "small" + std::to_string(i) + ".txt";
            ours.push_back(SecondsOf([&] {
                return sides.client.MoveFile("/" + name, local / ("ours-" + name), true) &&
                       sides.client.m_strErrorMsg.empty();
            }, ok));
            curl.push_back(SecondsOf([&] { return sides.curl.Get(sides.base + name, local / ("curl-" + name)); }, ok));
        }
        ok = ok && std::filesystem::file_size(local / "ours-small0.txt") == kSmallFileBytes &&
             std::filesystem::file_size(local / "curl-small0.txt") == kSmallFileBytes;
    }
    Report(state, ok, ours, curl, 1.0, "files_per_s");
}
BENCHMARK(BM_FtpSmallFilesBesideLibcurl)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
