#!/usr/bin/env bash
# Runs the fuzz harnesses for as long as asked: fuzz/run.sh [SECONDS] [HARNESS...]
# SECONDS per harness (default 60); HARNESS names as in fuzz/*.cpp (default: all of them).
# FUZZ_WORKERS=N runs N processes per harness that share what they learn (libFuzzer's fork mode).
# Builds them with clang first (build-fuzz/). What a run learns stays in build-fuzz/fuzz/work/NAME
# and is used again by the next run; a crash or broken invariant leaves its input in
# build-fuzz/fuzz/crashes/NAME/ and the script ends with status 1, as it does when a harness leaves
# a file in the empty folder it runs in. Each harness's log says its runs and its coverage at the
# start and the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-60}
shift || true
if ! command -v clang++ >/dev/null; then
    echo "fuzz/run.sh: clang++ is needed (scripts/setup.sh installs it)" >&2
    exit 2
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVOR_FUZZ=ON \
    -DHALVOR_TESTS=OFF -DHALVOR_BENCH=OFF -DHALVOR_GUI=OFF >/dev/null
cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-4}" >/dev/null

# The longest input each harness's real input can be, and -len_control=0 where inputs that long are
# the rule rather than the exception (a feed document, a side file, a story list, a settings file).
options() {
    case $1 in
    feeds | capture | urlanswer) echo "-max_len=2000000 -len_control=0" ;;  # a polled document or input block
    parsers | matcher) echo "-max_len=1048576" ;;         # one story buffer
    productfolders | folderstory) echo "-max_len=1100000" ;;  # a product or TXT2BRW file, past the story buffer
    folderread) echo "-max_len=2100000" ;;                # a watched file, past one read block
    htmltext) echo "-max_len=200000" ;;                   # an item page; the reference compares the short ones
    wavchunks) echo "-max_len=1048576" ;;
    wirestore) echo "-max_len=262144" ;;
    ftpfile) echo "-max_len=200000" ;;                    # past the 65536-byte look-ahead
    serialport) echo "-max_len=262144" ;;                 # more than the line's queue takes at once
    fifo) echo "-max_len=65536" ;;
    sidecar | storylist | settings | startup | filterfile) echo "-max_len=65536 -len_control=0" ;;
    learfield) echo "-max_len=65536" ;;                   # a headline file of 2,600 records
    ftplisting | ftpreplies | smtpreplies | ftpclient | markup | nowplaying | scantwice) echo "-max_len=65536" ;;
    ftpfolder | apxmlfolder) echo "-max_len=65536" ;;      # a few files of a few kilobytes and their writers
    filters) echo "-max_len=40000" ;;                     # a hundred filter values of 380 characters
    servicelines) echo "-max_len=4096" ;;
    *) echo "" ;;
    esac
}

if [ $# -eq 0 ]; then
    set -- $(for f in fuzz/*.cpp; do basename "$f" .cpp; done)
fi
workers=${FUZZ_WORKERS:-1}
failed=0
for name in "$@"; do
    work=$root/build-fuzz/fuzz/work/$name
    crashes=$root/build-fuzz/fuzz/crashes/$name
    log=$root/build-fuzz/fuzz/$name.log
    mkdir -p "$work" "$crashes"
    echo "== $name: ${seconds}s, $workers worker(s)"
    parallel=()
    [ "$workers" -gt 1 ] && parallel=(-fork="$workers")
    # shellcheck disable=SC2046
    if ! scripts/run-in-empty-folder.sh "$root/build-fuzz/bin/fuzz_$name" $(options "$name") "${parallel[@]}" \
            -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
            -artifact_prefix="$crashes/" "$work" "$root/fuzz/corpus/$name" 2>"$log"; then
        echo "   FAILED: see $log and $crashes/"
        failed=1
    fi
    # Coverage once the seeds are in, and at the end; the runs made.
    grep -m1 -E "INITED|cov: " "$log" | sed 's/^/   start: /' || true
    grep -E "cov: " "$log" | tail -1 | sed 's/^/   end:   /' || true
    grep -E "^stat::number_of_executed_units" "$log" | sed 's/^/   /' || true
done
exit $failed
