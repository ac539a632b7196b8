#!/usr/bin/env bash
# Sets up and builds the station, then runs it on a copy of the demo base folder
# (build/demo): AP-style stories dropped into a watched folder (scripts/demo-drop.sh) and a second
# AP-style wire on a pseudo-terminal fed by scripts/demo-feed.sh; a second pseudo-terminal is the
# alarm line whose DTR drops for each file dropped into build/demo/Alarm.
# With a display it opens the operator window (exit password "wire"), else it runs headless: stop it
# with Ctrl+C. The stories are in build/demo/C/Kestravon/Wire/WIRE.DAT and build/demo/C/Wire/Stories.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Every program the README names; the operator window where this build has it.
programs="halvor32-mkwire halvor32-headless halvor32-passwordhash halvor32-crashtrial"
if cmake --build build --target help | grep '^halvor32:' >/dev/null; then
  programs="$programs halvor32"
fi
# shellcheck disable=SC2086
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target $programs

base=build/demo
if [ ! -d "$base" ]; then
  cp -r demo "$base"
  mkdir -p "$base/C/Kestravon/Wire"
  build/bin/halvor32-mkwire "$base/C/Kestravon/Wire/WIRE.DAT" 4096 2048
fi
mkdir -p "$base/dev" "$base/C/Wire/In" "$base/C/Wire/Stories"

# Pseudo-terminal pairs stand in for the wire's serial line and for the alarm line.
socat pty,raw,echo=0,link="$base/dev/wire1" pty,raw,echo=0,link="$base/dev/feed1" &
socat_pid=$!
socat pty,raw,echo=0,link="$base/dev/alarm1" pty,raw,echo=0,link="$base/dev/lamp1" &
alarm_pid=$!
trap 'kill $socat_pid $alarm_pid ${feed_pid:-} 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$base/dev/feed1" ] && [ -e "$base/dev/alarm1" ] && break; sleep 0.1; done
(sleep 1; exec scripts/demo-feed.sh "$base/dev/feed1" 5) &
feed_pid=$!
(sleep 2; scripts/demo-drop.sh "$base/C/Wire/In") &

cd "$base"
# The operator window where there is a display, else the station for servers.
if { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; } && [ -x ../bin/halvor32 ]; then
  ../bin/halvor32 "$@"
else
  ../bin/halvor32-headless NoSplash "$@"
fi
