#!/usr/bin/env bash
# 100 idle watched-folder services in the headless station: start-up time, resident memory, threads
# and CPU while nothing arrives. bench/idle_services.sh [SERVICES [SECONDS]] (defaults 100 and 10),
# with local folders plain and then with the scan-twice list, then with plain folders on FTP
# servers (pyftpdlib on loopback), all on one server and spread over ten. Start-up is timed from
# the program's start to the status line of its last service, on the first start (which writes
# every setting into the settings file) and on the second; memory, threads and CPU are taken over
# SECONDS after that (the threads at their most, sampled each second). It prints table rows, as
# bench/run-all.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
services=${1:-100}
seconds=${2:-10}
# BUILD_DIR (default build) is configured as a RelWithDebInfo build when it has no cache yet.
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-4}" --target halvor32-headless halvor32-mkwire >/dev/null
bin=$(cd "$build/bin" && pwd)
ftpserver=$PWD/tests/servers/ftp_server.py
servers=()
ports=()
trap 'for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT

# Starts a pyftpdlib server over ROOT and adds its port to ports. The server ends with the process
# that started it, so it is started by this shell itself, never inside a command substitution.
serve() {  # root
    local root=$1 port=
    env -u http_proxy -u ftp_proxy /usr/bin/python3 "$ftpserver" "$root" halvor s3cret >"$root.port" 2>/dev/null &
    servers+=($!)
    until port=$(awk '/^ready/ {print $2}' "$root.port" 2>/dev/null) && [ -n "$port" ]; do sleep 0.02; done
    ports+=("$port")
}

run() {  # mode: plain, ScanTwice, or ftp with the number of servers
    local mode=$1 ftpservers=${2:-0} base what
    base=$(mktemp -d /tmp/halvor-idle-XXXXXX)
    mkdir -p "$base/HALVFEED" "$base/Wire"
    "$bin/halvor32-mkwire" "$base/Wire/WIRE.DAT" 4096 1024 >/dev/null
    ports=()
    for s in $(seq 1 "$ftpservers"); do
        mkdir -p "$base/ftp$s/in"
        serve "$base/ftp$s"
    done
    {
        printf '[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=1024\r\n'
        for n in $(seq 1 "$services"); do
            if [ "$mode" = ftp ]; then
                local s=$(( (n - 1) % ftpservers + 1 ))
                mkdir -p "$base/ftp$s/in/$n"
                printf 'Service%d=0,ftp://127.0.0.1:%s/in/%d/|halvor|s3cret|\r\n' "$n" "${ports[$((s - 1))]}" "$n"
            else
                mkdir -p "$base/in/$n"
                printf 'Service%d=0,%s%s\r\n' "$n" "$base/in/$n" "$([ "$mode" = plain ] || echo ,ScanTwice)"
            fi
        done
        printf '[Drives]\r\nW=%s/\r\n' "$base"
    } >"$base/HALVFEED/HALVFEED.INI"

    local start first pid elapsed
    for attempt in first second; do
        rm -f "$base/out.txt"
        start=$(date +%s%N)
        (cd "$base" && exec env -u http_proxy -u ftp_proxy "$bin/halvor32-headless" NoSplash NoLockWait >"$base/out.txt" 2>&1) &
        pid=$!
        until grep -q "Initializing Service$services " "$base/out.txt" 2>/dev/null; do sleep 0.005; done
        elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
        if [ "$attempt" = first ]; then
            first=$elapsed
            kill -TERM "$pid"; wait "$pid" || true
        fi
    done
    sleep 1
    local cpu0 cpu1 rss threads=0 now
    # Nanoseconds on a processor, summed over the threads: exact where clock ticks only sample.
    cpu0=$(cat /proc/"$pid"/task/*/schedstat | awk '{t += $1} END {print t}')
    for _ in $(seq 1 "$seconds"); do
        sleep 1
        now=$(ls /proc/"$pid"/task | wc -l)
        [ "$now" -gt "$threads" ] && threads=$now
    done
    cpu1=$(cat /proc/"$pid"/task/*/schedstat | awk '{t += $1} END {print t}')
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill -TERM "$pid"; wait "$pid" || true
    # Folders that cannot be listed would be measured doing nothing.
    if grep -m 1 "cannot list its folder" "$base/out.txt" >&2; then
        echo "bench/idle_services.sh: a folder could not be listed" >&2
        exit 1
    fi
    case $mode in
        plain) what="$services idle watched-folder services, plain" ;;
        ScanTwice) what="$services idle watched-folder services, scan twice" ;;
        ftp) what="$services idle ftp folders on $ftpservers $([ "$ftpservers" = 1 ] && echo server || echo servers)" ;;
    esac
    awk -v what="$what" -v up="$elapsed" -v first="$first" -v rss="$rss" -v cpu=$((cpu1 - cpu0)) \
        -v threads="$threads" -v s="$seconds" 'BEGIN {
            printf "| %s: start-up (the first start) | %d ms (%d ms) | | | < 1 s |\n", what, up, first
            printf "| %s: resident memory | %.1f MiB | | | < 24 MiB |\n", what, rss / 1024
            printf "| %s: threads | %d | | | <= 16 |\n", what, threads
            printf "| %s: CPU while idle | %.2f %% | | | < 0.5 %% |\n", what, cpu / 1e7 / s }'
    for p in "${servers[@]}"; do kill "$p" 2>/dev/null || true; done
    servers=()
    rm -rf "$base"
}
run plain
run ScanTwice
run ftp 1
run ftp 10
