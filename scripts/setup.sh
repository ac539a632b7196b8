#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when they are there.
# With --bench also what the benchmark scripts use.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libcurl4-openssl-dev libssl-dev
  python3 python3-pyftpdlib python3-aiosmtpd socat openssl curl
  qt6-base-dev qt6-qpa-plugins libgl-dev fonts-dejavu-core
  xvfb xauth x11-utils imagemagick xdotool python3-xlib
  sox libsox-fmt-base
  clang libclang-rt-14-dev
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(strace)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
