#!/usr/bin/env bash
# 100 idle watched-folder services in the headless station: start-up time, resident memory and CPU
# while nothing arrives. bench/idle_services.sh [SERVICES [SECONDS]] (defaults 100 and 10), with
# the folders plain and then with the scan-twice list. Start-up is timed from the program's start
# to the status line of its last service, on the first start (which writes every setting into the
# settings file) and on the second; memory and CPU are taken over SECONDS after that. It prints
# table rows, as bench/run-all.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
services=${1:-100}
seconds=${2:-10}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BUILD_JOBS:-4}" --target halvor32-headless halvor32-mkwire >/dev/null
bin=$PWD/build/bin

run() {  # mode (plain or ScanTwice)
    local mode=$1 base
    base=$(mktemp -d /tmp/halvor-idle-XXXXXX)
    mkdir -p "$base/HALVFEED" "$base/Wire"
    "$bin/halvor32-mkwire" "$base/Wire/WIRE.DAT" 4096 1024 >/dev/null
    {
        printf '[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=1024\r\n'
        for n in $(seq 1 "$services"); do
            mkdir -p "$base/in/$n"
            printf 'Service%d=0,%s%s\r\n' "$n" "$base/in/$n" "$([ "$mode" = plain ] || echo ,ScanTwice)"
        done
        printf '[Drives]\r\nW=%s/\r\n' "$base"
    } >"$base/HALVFEED/HALVFEED.INI"

    local start first pid out elapsed
    for attempt in first second; do
        rm -f "$base/out.txt"
        start=$(date +%s%N)
        (cd "$base" && exec "$bin/halvor32-headless" NoSplash NoLockWait >"$base/out.txt" 2>&1) &
        pid=$!
        until grep -q "Initializing Service$services " "$base/out.txt" 2>/dev/null; do sleep 0.005; done
        elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
        if [ "$attempt" = first ]; then
            first=$elapsed
            kill -TERM "$pid"; wait "$pid" || true
        fi
    done
    sleep 1
    local cpu0 cpu1 rss
    # Nanoseconds on a processor, summed over the threads: exact where clock ticks only sample.
    cpu0=$(cat /proc/"$pid"/task/*/schedstat | awk '{t += $1} END {print t}')
    sleep "$seconds"
    cpu1=$(cat /proc/"$pid"/task/*/schedstat | awk '{t += $1} END {print t}')
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill -TERM "$pid"; wait "$pid" || true
    awk -v mode="$mode" -v n="$services" -v up="$elapsed" -v first="$first" -v rss="$rss" -v cpu=$((cpu1 - cpu0)) \
        -v s="$seconds" 'BEGIN {
            what = sprintf("%d idle watched-folder services, %s", n, mode == "plain" ? "plain" : "scan twice")
            printf "| %s: start-up (the first start) | %d ms (%d ms) | | | < 1 s |\n", what, up, first
            printf "| %s: resident memory | %.1f MiB | | | < 24 MiB |\n", what, rss / 1024
            printf "| %s: CPU while idle | %.2f %% | | | < 0.5 %% |\n", what, cpu / 1e7 / s }'
    rm -rf "$base"
}
run plain
run ScanTwice
