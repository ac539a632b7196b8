#!/usr/bin/env bash
# System calls per story taken from a watched folder (plain and with the scan-twice list), counted
# with strace on every thread between the markers of bench/folderinput.cpp; the feed's own calls,
# and the polling thread's wait for its next poll, are left out. One table row per folder kind, as bench/run-all.sh prints them.
# Then the whole station beside them: the headless station at its default settings with one
# watched-folder service, every thread counted (the tick, the folder input's worker, the store's
# append and sync, the status log), first while STORIES files wait in the folder, per story, then
# while nothing arrives, per second: bench/folder_syscalls.sh [STORIES [IDLE_SECONDS]] (defaults 100
# and 10).
# Installs strace (scripts/setup.sh --bench) and builds the benchmark and the station first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --bench
# BUILD_DIR (default build) is configured as a RelWithDebInfo build when it has no cache yet.
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-4}" --target bench_folderinput halvor32-headless halvor32-mkwire >/dev/null
stories=${1:-100}
idle=${2:-10}
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
for mode in 0 1; do
    # Every thread: the folder's rounds run on its input's worker.
    strace -f -o "$trace" "$build/bin/bench_folderinput" --benchmark_filter="BM_StoryFromWatchedFolder/$mode/" >/dev/null
    awk -v mode="$mode" '
        { pid = $1; sub(/^[0-9]+ +/, "") }
        /^(<\.\.\.|\+\+\+|---)/ { next }
        /^close\(-1001[) ]/ { counting = 1; bench = pid; next }
        /^close\(-1004[) ]/ { counting = 0; next }
        /^close\(-1002[) ]/ { feed = 1; next }
        /^close\(-1003[) ]/ { feed = 0; next }
        # The feed (and the wait between polls) is the benchmark thread between its markers; the
        # worker counts throughout.
        feed && pid == bench { next }
        counting {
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

# The whole station. Files are dropped while the station runs under strace; each file is a story
# of a wire without end markers (NWWS, 100), so one file is one story.
base=$(mktemp -d /tmp/halvor-syscalls-XXXXXX)
trap 'rm -f "$trace"; rm -rf "$base"' EXIT
mkdir -p "$base/HALVFEED" "$base/Wire" "$base/in"
"$build/bin/halvor32-mkwire" "$base/Wire/WIRE.DAT" 4096 1024 >/dev/null
printf '[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=1024\r\nService1=100,%s\r\n[Drives]\r\nW=%s/\r\n' \
    "$base/in" "$base" >"$base/HALVFEED/HALVFEED.INI"
bin=$(cd "$build/bin" && pwd)
# The station runs under strace from its start: attaching to a running process is refused where
# ptrace is limited to a tracer's own children (containers). Every call is stamped, and each count
# is the calls between two moments.
(cd "$base" && exec strace -f -qq -ttt -o "$trace" "$bin/halvor32-headless" NoSplash NoLockWait >"$base/out.txt" 2>&1) &
station=$!
until grep -q "Initializing Service1 " "$base/out.txt" 2>/dev/null; do sleep 0.05; done
sleep 2  # start-up's own work is over

received() { grep -c "Received" "$base/out.txt" || true; }
now() { date +%s.%N; }
# The calls every thread of the station began between two moments (a call that blocked is counted
# where it began, not where it resumed).
calls() {
    awk -v from="$1" -v to="$2" '$2 >= from && $2 < to && $3 !~ /^(<\.\.\.|\+\+\+|---)/ { n++ } END { print n + 0 }' "$trace"
}
story=$(printf 'SXUS41 KBOX 121200\r\n%01021d\r\n' 0)
feed() {
    local before n
    before=$(received)
    for n in $(seq 1 "$stories"); do
        printf '%s' "$story" >"$base/staged.tmp"
        mv "$base/staged.tmp" "$base/in/$n.txt"
    done
    until [ "$(received)" -ge $((before + stories)) ]; do sleep 0.1; done
}
start=$(now)
feed
fed=$(now)
sleep "$idle"
quietEnd=$(now)
pkill -TERM -P "$station"; wait "$station" || true  # the station itself, strace's child
busy=$(calls "$start" "$fed")
quiet=$(calls "$fed" "$quietEnd")
busySeconds=$(awk -v a="$start" -v b="$fed" 'BEGIN { print b - a }')
# The busy count also holds the idle polls of its time: taken off the stories at the idle rate.
awk -v busy="$busy" -v quiet="$quiet" -v n="$stories" -v s="$idle" -v t="$busySeconds" 'BEGIN {
    rate = quiet / s
    busy -= rate * t
    printf "| system calls per story, the whole station at default settings (every thread, the append included; %d stories waiting) | %.1f | | | |\n", n, busy / n
    printf "| system calls per second, the whole station idle at default settings (every thread, the idle polls included) | %.1f | | | |\n", rate
}'
