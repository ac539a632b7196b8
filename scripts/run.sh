#!/usr/bin/env bash
# Sets up and builds the station, then runs it on the demo base folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)"
if [ ! -x build/bin/halvor32-headless ]; then
  echo "The station program is not built yet; the libraries and tools are in build/."
  exit 0
fi
cd demo
exec ../build/bin/halvor32-headless "$@"
