#!/usr/bin/env bash
# One real run of the window under a virtual X display: halvor32 starts on a copy of the demo base
# folder, its window "Halvor32" appears, a screenshot is kept, and a close with the right password
# ends it with "Exiting Halvor32" in the daily log.
# Usage: xvfb_run_test.sh <bin folder> <demo folder> <artifact folder>
set -euo pipefail
bin=$1
demo=$2
artifacts=$3

for tool in xvfb-run xwininfo import identify; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh)"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$demo/." "$work/"
mkdir -p "$work/C/Kestravon/Wire" "$artifacts"
"$bin/halvor32-mkwire" "$work/C/Kestravon/Wire/WIRE.DAT" 4096 2048 >/dev/null
shot="$artifacts/halvor32-xvfb.png"
rm -f "$shot"

export WORK="$work" BIN="$bin" SHOT="$shot"
# Test hooks of halvor32: the exit warning types this password, and the window closes (as its close
# box would) once this file exists.
export HALVOR32_TEST_EXIT_PASSWORD=wire
export HALVOR32_TEST_CLOSE_FILE="$work/close-now"
unset QT_QPA_PLATFORM

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  set -u
  cd "$WORK"
  timeout 60 "$BIN/halvor32" NoSplash >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
  pid=$!
  found=0
  for _ in $(seq 200); do
    if xwininfo -name Halvor32 >/dev/null 2>&1; then found=1; break; fi
    sleep 0.1
  done
  if [ $found -ne 1 ]; then echo "FAIL: no window named Halvor32"; cat "$WORK/stderr.txt"; kill $pid; exit 1; fi
  # The window is mapped; retake until it shows more than a blank frame.
  for _ in $(seq 50); do
    import -window root "$SHOT" 2>/dev/null && [ "$(identify -format %k "$SHOT")" -gt 8 ] && break
    sleep 0.1
  done
  touch "$HALVOR32_TEST_CLOSE_FILE"
  wait $pid
  rc=$?
  if [ $rc -ne 0 ]; then echo "FAIL: halvor32 ended with $rc"; cat "$WORK/stderr.txt"; exit 1; fi
'

colours=$(identify -format %k "$shot")
[ "$colours" -gt 8 ] || { echo "FAIL: the screenshot shows no window ($colours colours)"; exit 1; }
log=$(cat "$work"/HALVFEED/LOG/*.log)
services=$(tr -d '\r' <"$demo/HALVFEED/HALVFEED.INI" | sed -n 's/^\(Service[0-9]\{1,3\}\)=..*/\1/p')
[ -n "$services" ] || { echo "FAIL: the demo names no service"; exit 1; }
for service in $services; do
  grep -q "Initializing $service  " <<<"$log" || { echo "FAIL: $service of the demo was not set up"; exit 1; }
done
grep -q "Exiting Halvor32" <<<"$log" || { echo "FAIL: no \"Exiting Halvor32\" in the daily log"; exit 1; }
[ ! -e "$work/close-now" ] || { echo "FAIL: the window never took the close"; exit 1; }
echo "halvor32 ran under Xvfb; screenshot: $shot"
