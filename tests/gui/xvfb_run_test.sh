#!/usr/bin/env bash
# One real run of the window under a virtual X display: halvor32 starts on a copy of the demo base
# folder, its window "Halvor32" appears and a screenshot is kept. Then the window is asked to close
# as a window manager would; a wrong password typed into the exit warning keeps the station
# running, the delivered one ends it with "Exiting Halvor32" in the daily log.
# Usage: xvfb_run_test.sh <bin folder> <demo folder> <artifact folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# Polls until the command succeeds, at most `tries` times 0.1 s.
wait_until() {
  local tries=$1
  shift
  for _ in $(seq "$tries"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The id of a mapped window with exactly this title, if there is one.
visible_window() {
  xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1
}

window_shown() { [ -n "$(visible_window "$1")" ]; }
window_gone() { [ -z "$(visible_window "$1")" ]; }

# Inside the virtual display: asks the main window to close and types `password` into the exit
# warning that appears.
close_with_password() {
  local main=$1 password=$2 warning
  /usr/bin/python3 "$here/wm_close.py" "$main" || return 1
  wait_until 100 window_shown 'Warning!' || { echo "FAIL: no exit warning after the close request"; return 1; }
  warning=$(visible_window 'Warning!')
  timeout 10 xdotool windowfocus --sync "$warning" || { echo "FAIL: the exit warning took no focus"; return 1; }
  xdotool type --delay 20 "$password" && xdotool key Return || return 1
  wait_until 100 window_gone 'Warning!' || { echo "FAIL: the exit warning did not take the entry"; return 1; }
}

in_display() {
  set -u
  cd "$WORK"
  timeout 60 "$BIN/halvor32" NoSplash >"$WORK/stdout.txt" 2>"$WORK/stderr.txt" &
  local pid=$! main rc
  if ! wait_until 200 window_shown Halvor32; then
    echo "FAIL: no window named Halvor32"; cat "$WORK/stderr.txt"; kill $pid; return 1
  fi
  main=$(visible_window Halvor32)
  # The window is mapped; retake until it shows more than a blank frame.
  for _ in $(seq 50); do
    import -window root "$SHOT" 2>/dev/null && [ "$(identify -format %k "$SHOT")" -gt 8 ] && break
    sleep 0.1
  done

  # A wrong password keeps the station: the next close request gets a warning of its own.
  close_with_password "$main" "not the password" || { kill $pid; return 1; }
  close_with_password "$main" wire || { kill $pid; return 1; }
  wait $pid && rc=0 || rc=$?
  [ $rc -ne 124 ] || { echo "FAIL: halvor32 was still running at its time limit"; return 1; }
  if [ $rc -ne 0 ]; then echo "FAIL: halvor32 ended with $rc"; cat "$WORK/stderr.txt"; return 1; fi
}

if [ "${1:-}" = --in-display ]; then
  in_display
  exit
fi

bin=$(cd "$1" && pwd)
demo=$2
artifacts=$3

for tool in Xvfb import identify xdotool; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (scripts/setup.sh)"; exit 77; }
done
/usr/bin/python3 -c 'import Xlib' 2>/dev/null || { echo "SKIP: python3-xlib is not installed (scripts/setup.sh)"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$demo/." "$work/"
mkdir -p "$work/C/Kestravon/Wire" "$artifacts"
"$bin/halvor32-mkwire" "$work/C/Kestravon/Wire/WIRE.DAT" 4096 2048 >/dev/null
shot="$artifacts/halvor32-xvfb.png"
rm -f "$shot"

export WORK="$work" BIN="$bin" SHOT="$shot"
unset QT_QPA_PLATFORM

# Xvfb picks a free display itself and names it: runs side by side never share one. Without
# -noreset, an xdotool poll that comes and goes before the station connects makes the server reset,
# and a station connecting during the reset is refused.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.txt" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
wait_until 100 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.txt"; exit 1; }
DISPLAY=:$(head -n 1 "$work/display") bash "$0" --in-display

colours=$(identify -format %k "$shot")
[ "$colours" -gt 8 ] || { echo "FAIL: the screenshot shows no window ($colours colours)"; exit 1; }
log=$(cat "$work"/HALVFEED/LOG/*.log)
services=$(tr -d '\r' <"$demo/HALVFEED/HALVFEED.INI" | sed -n 's/^\(Service[0-9]\{1,3\}\)=..*/\1/p')
[ -n "$services" ] || { echo "FAIL: the demo names no service"; exit 1; }
for service in $services; do
  grep -q "Initializing $service  " <<<"$log" || { echo "FAIL: $service of the demo was not set up"; exit 1; }
done
grep -q "Exiting Halvor32" <<<"$log" || { echo "FAIL: no \"Exiting Halvor32\" in the daily log"; exit 1; }
echo "halvor32 ran under Xvfb and closed through its exit warning; screenshot: $shot"
