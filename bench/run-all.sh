#!/bin/sh
# Runs every bench_row_* program and prints their rows as one table: each row times our path and
# the operation underneath it in the same run, interleaved, and gives their ratio (time over time;
# for feeding, the anchor's time over ours, a speed ratio) next to the goal. bench_row_stalled runs
# the station beside stalled servers and big folders (200 stories a scenario: about twenty-five minutes)
# and bench_row_ftpfolders FTP folders at the default settings (about twenty minutes); both are built
# with the tests and need python3-pyftpdlib. bench_row_folderscan times one poll and its round of
# folders of 10 to 100,000 files, and bench_row_backlog a backlog's drain (about a minute).
# Then HTML to story text per byte, and the watched-folder rows, which have no anchor: system calls
# per story, and 100 idle services (about a minute); last the serial stop trials (about two minutes).
#
#   bench/run-all.sh [BUILD_DIR] [FOLDER]
#
# BUILD_DIR (default build) holds bin/bench_row_*; build them with
#   cmake --build BUILD_DIR --target all
# in a Release or RelWithDebInfo build. The store benchmarks make their files under FOLDER
# (default /tmp), whose disk is the one measured: fdatasync costs what that disk costs.
#
# A row over its goal gets "missed" in the last column, and the script then exits with 1.
set -eu
build=${1:-build}
folder=${2:-/tmp}
here=$(cd "$(dirname "$0")" && pwd)
# Each row program runs in an empty folder of its own and fails when it leaves a file there.
in_empty_folder=$here/../scripts/run-in-empty-folder.sh
[ -d "$build" ] && build=$(cd "$build" && pwd)
[ -d "$folder" ] && folder=$(cd "$folder" && pwd)
status=$(mktemp)
failed=$(mktemp)
trap 'rm -f "$status" "$failed"' EXIT
echo 0 > "$status"

rows() {
    found=0
    echo "| path | ours | anchor | ratio | goal | |"
    echo "|---|---|---|---|---|---|"
    for program in "$build"/bin/bench_row_*; do
        [ -x "$program" ] || continue
        found=1
        # Quiet, but for what the folder's check says.
        "$in_empty_folder" sh -c '"$0" "$1" 2>/dev/null' "$program" "$folder"
    done
    if [ "$found" = 0 ]; then
        echo "no $build/bin/bench_row_* programs: build them first" >&2
        exit 1
    fi
    # HTML to story text in time per byte, flat and nested pages of 30 KB to 3 MB.
    "$here/html_pages.sh" "$build"
    # The watched-folder rows build what they run in BUILD_DIR; strace comes from scripts/setup.sh --bench.
    BUILD_DIR=$build "$here/folder_syscalls.sh"
    BUILD_DIR=$build "$here/idle_services.sh"
    # SIGTERM right after a serial line brought its stories (about two minutes).
    "$here/serial_stop_trials.sh" 62 "$folder" 2>/dev/null
}

# The value a row is judged by: its ratio, else the first number of "ours" in the goal's unit.
# Goals read "<= 1.5", ">= 0.25", "< 1 s", "< 24 MiB", "< 0.5 %" or "... < 1 s per 3 MB" (of a
# time per byte); a row without a goal of that shape is never missed.
judge() {
    awk -F'|' -v status="$status" '
    function seconds(n, unit) { return unit == "ms" ? n / 1000 : unit == "us" ? n / 1e6 : unit == "ns/byte" ? n / 1e9 : n }
    {
        goal = $6
        missed = 0
        if (NF >= 7 && match(goal, /(<=|>=|<|>) *[0-9.]+/)) {
            op = substr(goal, RSTART, RLENGTH); sub(/ *[0-9.]+$/, "", op)
            limit = substr(goal, RSTART, RLENGTH); sub(/^(<=|>=|<|>) */, "", limit); limit += 0
            ratio = $5; gsub(/ /, "", ratio)
            if (ratio != "") {
                value = ratio + 0
            } else {
                ours = $3; sub(/^ +/, "", ours)
                split(ours, word, / +/)
                value = word[1] + 0
                unit = word[2]
                if (goal ~ /per 3 MB/) value = seconds(value, unit) * 3e6
                else if (goal ~ /[0-9] s/) value = seconds(value, unit)
            }
            missed = (op == "<=" && value > limit) || (op == ">=" && value < limit) || (op == "<" && value >= limit) ||
                     (op == ">" && value <= limit)
        }
        if (missed) {
            print $0 " missed |"
            print 1 > status
        } else if (NF >= 7 && $0 !~ /^\|---/ && $2 !~ / path /) {
            print $0 "  |"
        } else {
            print
        }
        fflush()
    }'
}

# A program that fails ends the table as before; a missed goal fails the script after the table.
{
    set +e
    (set -e; rows)
    echo "$?" > "$failed"
} | judge
rc=$(cat "$failed")
[ "$rc" = 0 ] || exit "$rc"
[ "$(cat "$status")" = 0 ]
