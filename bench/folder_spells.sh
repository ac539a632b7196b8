#!/usr/bin/env bash
# A local watched folder that fails in spells while files arrive: the headless station runs as a
# user without the permission override (nobody), one service on one folder, at the default folder
# settings. For MINUTES a file arrives every half second (written beside the folder and renamed
# into it, as a feed delivers), and every few seconds the folder fails for 1-3 s, the three kinds
# in turn: renamed away and put back, mode 000 and back, the station's open-file limit lowered to
# the descriptors it holds and raised again (prlimit). Then SETTLE seconds without a spell or a new
# file, and the count: files left in the folder (the goal is 0, without a restart), files whose
# story is not in the wire file, the status lines of the spells, and any sanitizer report.
#
#   bench/folder_spells.sh [MINUTES [SETTLE_SECONDS [BUILD_DIR]]]   (defaults 10, 60, build-release)
#
# BUILD_DIR is configured as a Release build when it has no cache yet; an ASan+UBSan build
# (build-asan) runs the same trial. Runs as root (setpriv, chown, prlimit); everything it writes
# is under a fresh folder in /tmp.
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-10}
settle=${2:-60}
build=${3:-build-release}
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHALVOR_BENCH=OFF -DHALVOR_TESTS=OFF -DHALVOR_GUI=OFF >/dev/null
fi
cmake --build "$build" -j "${BUILD_JOBS:-3}" --target halvor32-headless halvor32-mkwire >/dev/null
bin=$(cd "$build/bin" && pwd)
if [ "$(id -u)" != 0 ]; then
    echo "run as root: the station runs as nobody, and the folder's spells need chown and prlimit" >&2
    exit 1
fi

base=$(mktemp -d /tmp/halvor-spells-XXXXXX)
station=
cleanup() {
    [ -n "$station" ] && kill -TERM "$station" 2>/dev/null && wait "$station" 2>/dev/null || true
    rm -rf "$base"
}
trap cleanup EXIT
chmod 755 "$base"
mkdir -p "$base/HALVFEED" "$base/Wire" "$base/in" "$base/staging"
"$bin/halvor32-mkwire" "$base/Wire/WIRE.DAT" 65536 8192 >/dev/null
# A wire without end markers (NWWS, 100): one file is one story.
printf '[Halvor32]\r\nWireFile=W:\\Wire\\WIRE.DAT\r\nStoryCount=8192\r\nService1=100,%s\r\n[Drives]\r\nW=%s/\r\n' \
    "$base/in" "$base" >"$base/HALVFEED/HALVFEED.INI"
chown -R nobody:nogroup "$base"
chown root:root "$base/staging"

# setpriv execs the station: $! is its process. A user id other than 0 leaves no capability.
(cd "$base" && exec setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$bin/halvor32-headless" NoSplash NoLockWait >"$base/out.txt" 2>&1) &
station=$!
until grep -q "Initializing Service1 " "$base/out.txt" 2>/dev/null; do sleep 0.05; done
# Another user's limits are that user's to change (root here may lack CAP_SYS_RESOURCE).
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
read -r soft hard < <(as_nobody prlimit --pid "$station" --nofile --noheadings --raw --output SOFT,HARD)

fed=0
feed_one() {  # the next file, when the folder is there to take it
    local name story
    name=$(printf '%06d' $((fed + 1)))
    story=$(printf 'SXUS41 KBOX 121200\r\nSPELLFILE%s\r\n%0500d\r\n' "$name" 0)
    printf '%s' "$story" >"$base/staging/$name.tmp"
    chown nobody:nogroup "$base/staging/$name.tmp"
    if mv -T "$base/staging/$name.tmp" "$base/in/$name.txt" 2>/dev/null; then
        fed=$((fed + 1))
    else
        rm -f "$base/staging/$name.tmp"
    fi
}

spells=0
end=$(($(date +%s) + minutes * 60))
next_spell=$(($(date +%s) + 3))
kinds=(rename mode nofile)
while [ "$(date +%s)" -lt "$end" ]; do
    feed_one
    if [ "$(date +%s)" -ge "$next_spell" ]; then
        kind=${kinds[$((spells % 3))]}
        spells=$((spells + 1))
        length=$((RANDOM % 3 + 1))
        case $kind in
        rename)
            mv "$base/in" "$base/in.away"
            for _ in $(seq 1 $((length * 2))); do sleep 0.5; done
            mv "$base/in.away" "$base/in"
            ;;
        mode)
            chmod 000 "$base/in"
            for _ in $(seq 1 $((length * 2))); do feed_one; sleep 0.5; done
            chmod 755 "$base/in"
            ;;
        nofile)
            # The lowest free descriptor: no open can succeed below the limit.
            free=$(ls "/proc/$station/fd" | sort -n | awk '$1 != NR - 1 { print NR - 1; found = 1; exit } END { if (!found) print NR }')
            as_nobody prlimit --pid "$station" --nofile="$free:$hard"
            for _ in $(seq 1 $((length * 2))); do feed_one; sleep 0.5; done
            as_nobody prlimit --pid "$station" --nofile="$soft:$hard"
            ;;
        esac
        next_spell=$(($(date +%s) + RANDOM % 8 + 4))
    fi
    sleep 0.5
done
last_spell=$(date +%s)
sleep "$settle"

left=$(find "$base/in" -maxdepth 1 -name '*.txt' | wc -l)
stored=$(grep -a -o 'SPELLFILE[0-9]*' "$base/Wire/WIRE.DAT" | sort -u | wc -l)
kill -TERM "$station"
wait "$station" || true
station=
echo "| folder spells: $spells spells of 1-3 s over $minutes min (rename, mode 000, open-file limit), $fed files fed | $left files left ${settle} s after the last spell | $((fed - stored)) files not stored | goal 0 and 0 |"
echo "status lines of the spells:"
grep -E 'cannot|again|could not|left|skipped|behind' "$base/out.txt" | sed -E 's/^[0-9:]+ [AP]M  [0-9\/]+  //' | sed -E 's/[0-9]{6}\.txt/NNNNNN.txt/' |
    sort | uniq -c | sort -rn | head -20
if grep -qE 'runtime error|ERROR: AddressSanitizer|WARNING: ThreadSanitizer|LeakSanitizer' "$base/out.txt"; then
    echo "sanitizer reports:"
    grep -E -A3 'runtime error|ERROR: AddressSanitizer|WARNING: ThreadSanitizer|LeakSanitizer' "$base/out.txt" | head -40
fi
[ "$left" = 0 ] && [ "$fed" = "$stored" ]
