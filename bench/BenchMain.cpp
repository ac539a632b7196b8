// The main of the Google Benchmark programs: the station's base folder is a fresh temporary folder
// for the whole run, so what a station makes beside it (a drive's stand-in "C:" as BASE/C/, a dump
// in "c:\Temp\") never lands in the folder the program was started from.
#include "platform/NativePath.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
    std::string base = (std::getenv("TMPDIR") != nullptr ? std::string(std::getenv("TMPDIR")) : "/tmp") +
                       "/halvor-bench-XXXXXX";
    if (::mkdtemp(base.data()) == nullptr)
        return 2;
    platform::SetBaseFolder(base + "/");
    benchmark::Initialize(&argc, argv);
    const bool known = !benchmark::ReportUnrecognizedArguments(argc, argv);
    if (known)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    return known ? 0 : 1;
}
