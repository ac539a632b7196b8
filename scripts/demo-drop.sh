#!/usr/bin/env bash
# Drops a few AP-style stories into the demo's watched folder, each written aside and renamed in
# when complete, as a real feed does.
set -u
folder=${1:?usage: demo-drop.sh FOLDER}
mkdir -p "$folder"
n=0
for slug in SCHOOL-BOARD-VOTE STORM-WARNING FARM-REPORT; do
  n=$((n + 1))
  tmp="$folder/../drop-$n.tmp"
  printf '\026\026\001f%04d\037\n%s %s %s sample story %d\r\n\002The demo dropped this story into the watched folder.\r\n\004' \
    "$n" r n "$slug" "$n" > "$tmp"
  mv "$tmp" "$folder/story-$n.txt"
done
