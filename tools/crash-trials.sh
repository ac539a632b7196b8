#!/usr/bin/env bash
# Crash trials: [CRASHTRIAL_MIX=L:F:R] tools/crash-trials.sh [TRIALS [MINUTES]] (defaults 1000
# trials, no time limit, mix 2:1:2).
# Builds the station, then kills the headless station at random moments while a local watched
# folder, a folder on the FTP test server or an RSS feed on the HTTP test server feeds it,
# restarts it and checks after each restart that every story fed is in the wire store
# (halvor32-crashtrial). Prints one line per failed trial, one per station process that ended by
# itself (its exit code or signal and the tail of its standard error) and a summary, per kind of
# input too.
set -euo pipefail
cd "$(dirname "$0")/.."
# BUILD_DIR (default build) is configured as a RelWithDebInfo build when it has no cache yet.
build=${BUILD_DIR:-build}
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "${BUILD_JOBS:-2}" --target halvor32-headless halvor32-mkwire halvor32-crashtrial >/dev/null
export CRASHTRIAL_SERVERS="$PWD/tests/servers"
exec "$build/bin/halvor32-crashtrial" "${1:-1000}" "${2:-0}"
