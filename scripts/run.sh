#!/usr/bin/env bash
# Sets up and builds the station, then runs it headless on a copy of the demo base folder
# (build/demo): one AP-style wire on a pseudo-terminal fed by scripts/demo-feed.sh.
# Stop it with Ctrl+C; the stories are in build/demo/C/Kestravon/Wire/WIRE.DAT.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target halvor32-headless halvor32-mkwire

base=build/demo
if [ ! -d "$base" ]; then
  cp -r demo "$base"
  mkdir -p "$base/C/Kestravon/Wire"
  build/bin/halvor32-mkwire "$base/C/Kestravon/Wire/WIRE.DAT" 4096 2048
fi
mkdir -p "$base/dev"

# A pseudo-terminal pair stands in for the wire's serial line.
socat pty,raw,echo=0,link="$base/dev/wire1" pty,raw,echo=0,link="$base/dev/feed1" &
socat_pid=$!
trap 'kill $socat_pid ${feed_pid:-} 2>/dev/null || true' EXIT
for _ in $(seq 50); do [ -e "$base/dev/feed1" ] && break; sleep 0.1; done
scripts/demo-feed.sh "$base/dev/feed1" 5 &
feed_pid=$!

cd "$base"
../bin/halvor32-headless NoSplash "$@"
