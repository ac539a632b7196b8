#!/usr/bin/env bash
# Runs the fuzz harnesses for as long as asked: fuzz/run.sh [SECONDS] [HARNESS...]
# SECONDS per harness (default 60); HARNESS names as in fuzz/*.cpp (default: all of them).
# Builds them with clang first (build-fuzz/). What a run learns stays in build-fuzz/fuzz/work/NAME
# and is used again by the next run; a crash or broken invariant leaves its input in
# build-fuzz/fuzz/crashes/NAME/ and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
if ! command -v clang++ >/dev/null; then
    echo "fuzz/run.sh: clang++ is needed (scripts/setup.sh installs it)" >&2
    exit 2
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOR_FUZZ=ON \
    -DHALVOR_TESTS=OFF -DHALVOR_BENCH=OFF -DHALVOR_GUI=OFF >/dev/null
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-4}" >/dev/null

if [ $# -eq 0 ]; then
    set -- $(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
fi
failed=0
for name in "$@"; do
    work=build-fuzz/fuzz/work/$name
    crashes=build-fuzz/fuzz/crashes/$name
    mkdir -p "$work" "$crashes"
    echo "== $name: ${seconds}s"
    if ! build-fuzz/bin/fuzz_"$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$name" 2>"build-fuzz/fuzz/$name.log"; then
        echo "   FAILED: see build-fuzz/fuzz/$name.log and $crashes/"
        failed=1
    fi
    grep -E "^stat::number_of_executed_units" "build-fuzz/fuzz/$name.log" | sed 's/^/   /' || true
done
exit $failed
