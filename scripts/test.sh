#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, the ASan+UBSan build, the ThreadSanitizer
# build (which must report nothing), and a short run of every fuzz harness from its seeds (clang's
# libFuzzer; fuzz/run.sh runs them for longer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY
export NO_PROXY='*' no_proxy='*'

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOR_WERROR=ON
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DHALVOR_SANITIZE=ON -DHALVOR_BENCH=OFF -DHALVOR_WERROR=ON
cmake --build build-asan -j "$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOR_TSAN=ON -DHALVOR_BENCH=OFF -DHALVOR_GUI=OFF -DHALVOR_WERROR=ON
cmake --build build-tsan -j "$jobs"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j "$jobs")

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOR_FUZZ=ON \
  -DHALVOR_TESTS=OFF -DHALVOR_BENCH=OFF -DHALVOR_GUI=OFF -DHALVOR_WERROR=ON
cmake --build build-fuzz -j "$jobs"
(cd build-fuzz && ctest --output-on-failure -j "$jobs")
