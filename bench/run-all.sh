#!/bin/sh
# Runs every bench_row_* program and prints their rows as one table: each row times our path and
# the operation underneath it in the same run, interleaved, and gives their ratio (time over time;
# for feeding, the anchor's time over ours, a speed ratio) next to the goal. bench_row_stalled runs
# the station beside stalled servers (about four minutes; it is built with the tests and needs
# python3-pyftpdlib) and bench_row_folderscan times one poll of folders of 10 to 100,000 files.
# Then HTML to story text per byte, and the watched-folder rows, which have no anchor: system calls
# per story, and 100 idle services (about a minute).
#
#   bench/run-all.sh [BUILD_DIR] [FOLDER]
#
# BUILD_DIR (default build) holds bin/bench_row_*; build them with
#   cmake --build BUILD_DIR --target all
# in a Release or RelWithDebInfo build. The store benchmarks make their files under FOLDER
# (default /tmp), whose disk is the one measured: fdatasync costs what that disk costs.
set -eu
build=${1:-build}
folder=${2:-/tmp}
found=0
echo "| path | ours | anchor | ratio | goal |"
echo "|---|---|---|---|---|"
for program in "$build"/bin/bench_row_*; do
    [ -x "$program" ] || continue
    found=1
    "$program" "$folder" 2>/dev/null
done
if [ "$found" = 0 ]; then
    echo "no $build/bin/bench_row_* programs: build them first" >&2
    exit 1
fi
here=$(dirname "$0")
# HTML to story text in time per byte, flat and nested pages of 30 KB to 3 MB.
"$here/html_pages.sh" "$build"
# The watched-folder rows build into build/ themselves; strace comes from scripts/setup.sh --bench.
"$here/folder_syscalls.sh"
"$here/idle_services.sh"
