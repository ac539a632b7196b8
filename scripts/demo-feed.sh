#!/usr/bin/env bash
# Writes an AP-style story into the demo's wire line every few seconds.
set -u
line=${1:?usage: demo-feed.sh DEVICE [SECONDS]}
pause=${2:-5}
slugs=(WEATHER-UPDATE CITY-COUNCIL HIGH-SCHOOL-SPORTS TRAFFIC-ALERT MARKETS-CLOSE)
priorities=(u r b d a)
categories=(w n s t f)
n=0
while [ -e "$line" ]; do
  i=$((n % ${#slugs[@]}))
  # SYN SYN SOH, a header field, US, LF, then priority, category and slug, STX, the body, EOT.
  printf '\026\026\001a%04d\037\n%s %s %s demo story %d\r\n\002The demo wire sent this story at %s.\r\nIt is story %d of the demo feed.\r\n\004' \
    "$n" "${priorities[$i]}" "${categories[$i]}" "${slugs[$i]}" "$n" "$(date +%H:%M:%S)" "$n" > "$line" || exit 0
  n=$((n + 1))
  sleep "$pause"
done
