#!/usr/bin/env bash
# Crash trials: tools/crash-trials.sh [TRIALS [MINUTES]] (defaults 1000 trials, no time limit).
# Builds the station, then kills the headless station at random moments while a watched folder
# feeds it, restarts it and checks after each restart that every story of every file fed is in
# the wire store (halvor32-crashtrial). Prints one line per failed trial and a summary.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${BUILD_JOBS:-4}" --target halvor32-headless halvor32-mkwire halvor32-crashtrial >/dev/null
exec build/bin/halvor32-crashtrial "${1:-1000}" "${2:-0}"
