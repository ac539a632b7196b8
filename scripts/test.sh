#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, the ASan+UBSan build, the ThreadSanitizer
# build (which must report nothing), and a short run of every fuzz harness from its seeds (clang's
# libFuzzer; fuzz/run.sh runs them for longer). Each test and fuzz entry runs in an empty folder of
# its own and fails when it leaves a file there (scripts/run-in-empty-folder.sh); at the end, the
# tree outside the build folders must be as the runs found it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

# What git sees of the tree, ignored files too, beside the build folders.
tree_state() {
    git status --porcelain --ignored --untracked-files=all 2>/dev/null | grep -v -E '^!! build(-[^/]*)?/' || true
}
tree_before=$(tree_state)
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

tree_after=$(tree_state)
if [ "$tree_before" != "$tree_after" ]; then
    echo "scripts/test.sh: the runs changed the tree outside the build folders:" >&2
    diff <(echo "$tree_before") <(echo "$tree_after") | sed -n 's/^[<>] \(..*\)/  \1/p' >&2
    exit 1
fi
