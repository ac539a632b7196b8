#!/usr/bin/env bash
# Stop trials on a serial line: halvor32-headless reads an AP-style wire from a pseudo-terminal
# (socat's, its far end fed through a named pipe). Each round writes 8 whole stories and the first
# half of a ninth down the line, waits until socat has put the last byte on the line, then sends
# SIGTERM after 0 to 0.30 s (round N waits (N mod 31) x 10 ms). Every whole story must be in the
# wire file ("Received SLUG" on standard output) or in the on-hold dump, and the half story in the
# dump. bench/serial_stop_trials.sh [ROUNDS [FOLDER]] (defaults 62 and /tmp); prints one line per
# round on standard error and a table row, as bench/run-all.sh does, whose ratio is the share of
# the stories kept.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-62}
folder=${2:-/tmp}
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BUILD_JOBS:-4}" --target halvor32-headless halvor32-mkwire >/dev/null
bin=$PWD/build/bin

story() {  # slug
    printf '\026\026\001a0417\037r w BC-\nu i %s 04-11 0123\r\n\002' "$1"
    for _ in $(seq 1 12); do printf 'The council met again on Tuesday to go over the budget line by line, as it does.\r\n'; done
    printf '\004'
}

# Waits up to $2 seconds for the command $1 to succeed, looking every 5 ms.
wait_for() {
    local deadline=$(( $(date +%s%N) + $2 * 1000000000 ))
    until eval "$1"; do
        [ "$(date +%s%N)" -lt "$deadline" ] || return 1
        sleep 0.005
    done
}

whole_total=0 whole_kept=0 half_held=0 failed_rounds=0 slowest_close=0
for round in $(seq 1 "$rounds"); do
    base=$(mktemp -d "$folder/halvor-stop-XXXXXX")
    mkdir -p "$base/HALVFEED" "$base/Wire"
    "$bin/halvor32-mkwire" "$base/Wire/WIRE.DAT" 4096 1024 >/dev/null
    : >"$base/stories"
    for n in $(seq 1 8); do story "STOP$round-$n" >>"$base/stories"; done
    story "STOP$round-HALF" >"$base/ninth"
    head -c 600 "$base/ninth" >"$base/half"
    cat "$base/half" >>"$base/stories"
    total=$(stat -c %s "$base/stories")

    # The far end: a named pipe held open by this shell, relayed by socat onto the line.
    mkfifo "$base/feed"
    exec 3<>"$base/feed"
    socat -u -x -t 3600 OPEN:"$base/feed" PTY,link="$base/tty",raw,echo=0 2>"$base/socat.log" &
    relay=$!
    wait_for '[ -e "$base/tty" ]' 5
    printf '[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=1024\r\nService1=0,1,9600,N,8,1\r\n[Drives]\r\nW=%s/\r\n[ComPorts]\r\nCOM1=%s\r\n' \
        "$base" "$base/tty" >"$base/HALVFEED/HALVFEED.INI"
    (cd "$base" && exec "$bin/halvor32-headless" NoSplash NoLockWait >"$base/out.txt" 2>&1) &
    station=$!
    wait_for 'grep -q "Initializing Service1 " "$base/out.txt"' 30
    sleep 0.3

    cat "$base/stories" >&3
    # socat's transfer lines say how far it has written onto the line.
    wait_for '[ "$(grep -ao "to=[0-9]*" "$base/socat.log" | tail -1 | cut -d= -f2)" = "$((total - 1))" ]' 10
    delay=$(awk -v r="$round" 'BEGIN { printf "%.2f", (r % 31) / 100 }')
    sleep "$delay"
    term=$(date +%s%N)
    kill -TERM "$station"
    code=0
    wait "$station" || code=$?
    close_ms=$(( ($(date +%s%N) - term) / 1000000 ))
    [ "$close_ms" -le "$slowest_close" ] || slowest_close=$close_ms
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
    exec 3>&-

    dumps=$(find "$base/C" -path '*OnHold/1/*' -type f 2>/dev/null | sort)
    kept=0
    for n in $(seq 1 8); do
        slug="STOP$round-$n"
        if grep -q "Received $slug\$" "$base/out.txt" || { [ -n "$dumps" ] && grep -aq "$slug" $dumps; }; then
            kept=$((kept + 1))
        fi
    done
    held=0
    if [ -n "$dumps" ] && cat $dumps | grep -aqF "$(tail -c 60 "$base/half")"; then held=1; fi
    whole_total=$((whole_total + 8))
    whole_kept=$((whole_kept + kept))
    half_held=$((half_held + held))
    ok=yes
    if [ "$kept" -ne 8 ] || [ "$held" -ne 1 ] || [ "$code" -ne 0 ]; then ok=no; failed_rounds=$((failed_rounds + 1)); fi
    printf 'round %d: SIGTERM %s s after the last byte: %d of 8 stories kept, half story held: %d, exit %d, close %d ms%s\n' \
        "$round" "$delay" "$kept" "$held" "$code" "$close_ms" "$([ $ok = yes ] || echo " (kept $base)")" >&2
    [ "$ok" = no ] || rm -rf "$base"
done
# The ratio is the share of the stories kept, whole ones and halves together.
awk -v r="$rounds" -v wk="$whole_kept" -v wt="$whole_total" -v hk="$half_held" -v slowest="$slowest_close" 'BEGIN {
    printf "| serial stop trials: 8 whole stories and half a ninth, SIGTERM 0-0.30 s after the last byte (%d rounds) | %d of %d whole stories stored or held, %d of %d half stories held; slowest close %d ms | | %.3f | >= 1 |\n",
        r, wk, wt, hk, r, slowest, (wk + hk) / (wt + r) }'
[ "$failed_rounds" -eq 0 ]
