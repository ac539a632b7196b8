#!/usr/bin/env bash
# System calls per story taken from a watched folder (plain and with the scan-twice list), counted
# with strace between the markers of bench/folderinput.cpp; the feed's own calls are left out. One
# table row per folder kind, as bench/run-all.sh prints them.
# Installs strace (scripts/setup.sh --bench) and builds the benchmark first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BUILD_JOBS:-4}" --target bench_folderinput >/dev/null
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
for mode in 0 1; do
    strace -o "$trace" build/bin/bench_folderinput --benchmark_filter="BM_StoryFromWatchedFolder/$mode/" >/dev/null
    awk -v mode="$mode" '
        /^close\(-1001\)/ { counting = 1; next }
        /^close\(-1004\)/ { counting = 0; next }
        /^close\(-1002\)/ { feed = 1; next }
        /^close\(-1003\)/ { feed = 0; next }
        counting && !feed {
            calls++
            if ($0 ~ /^(newfstatat|fstatat64|statx|stat|lstat|fstat)\(/) stats++
            name = $0; sub(/\(.*/, "", name); per[name]++
        }
        END {
            stories = 2000
            printf "| system calls per story from a watched folder, %s (%.1f stat-family:", mode ? "scan twice" : "plain", stats / stories
            for (n in per) if (per[n] / stories >= 0.05) printf " %s %.1f", n, per[n] / stories
            printf ") | %.1f | | | <= 15 |\n", calls / stories
        }' "$trace"
done
