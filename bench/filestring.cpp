#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "foundation/FileString.h"

namespace {

// A scratch file of lines of one length, removed when the benchmark ends.
class LineFile {
public:
    LineFile(std::size_t lineLength, std::size_t totalBytes) : m_path(m_folder / "lines.txt") {
        std::string line(lineLength, 'x');
        line += "\r\n";
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        for (std::size_t written = 0; written < totalBytes; written += line.size())
            out << line;
    }
    const std::string& Path() const { return m_path; }

private:
    benchsupport::BenchFolder m_folder;
    std::string m_path;
};

constexpr std::size_t kFileBytes = 8 * 1024 * 1024;

void BM_ReadStringLines(benchmark::State& state) {
    LineFile file(static_cast<std::size_t>(state.range(0)), kFileBytes);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        CFileString in;
        in.Open(file.Path(), CFileString::modeRead);
        std::string line;
        while (in.ReadString(line))
            bytes += static_cast<std::int64_t>(line.size()) + 2;
        benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadStringLines)->Arg(80)->Arg(2000)->Arg(30000);

void BM_ReadPieces(benchmark::State& state) {
    LineFile file(80, kFileBytes);
    std::string piece(static_cast<std::size_t>(state.range(0)), '\0');
    std::int64_t bytes = 0;
    for (auto _ : state) {
        CFileString in;
        in.Open(file.Path(), CFileString::modeRead);
        while (std::size_t n = in.Read(piece.data(), piece.size()))
            bytes += static_cast<std::int64_t>(n);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadPieces)->Arg(256)->Arg(4096)->Arg(65536);

void BM_WriteStringLines(benchmark::State& state) {
    LineFile file(0, 0);
    const std::string line(78, 'x');
    const std::string text = line + "\n";
    std::int64_t bytes = 0;
    for (auto _ : state) {
        CFileString out;
        out.Open(file.Path(), CFileString::modeCreate | CFileString::modeWrite);
        for (int i = 0; i < 10000; ++i)
            out.WriteString(text);
        out.Close();
        bytes += 10000 * static_cast<std::int64_t>(text.size() + 1);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_WriteStringLines);

} // namespace
