#!/bin/sh
# HTML to story text on flat and nested pages and on nested bare divisions, of 30 KB to 3 MB: one
# table row per page, as bench/run-all.sh prints them, with the time per byte, which stays flat
# when the time grows linearly with the page.
#
#   bench/html_pages.sh BUILD_DIR [BENCHMARK OPTIONS]
#
# BUILD_DIR holds bin/bench_htmlpages of a Release build with -DHALVOR_BENCH=ON; nothing is built.
set -eu
build=${1:?usage: bench/html_pages.sh BUILD_DIR [benchmark options]}
shift
program=$build/bin/bench_htmlpages
if [ ! -x "$program" ]; then
    echo "no $program: build it first" >&2
    exit 1
fi
"$program" --benchmark_format=csv "$@" 2>/dev/null | awk -F, '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i } next }
    $1 ~ /^"BM_HtmlToStoryTextShapedPage\// {
        split($1, part, "[/:\"]+")
        shape = part[4] == 0 ? "flat" : part[4] == 1 ? "nested" : "nested bare divisions"
        size = part[6]
        what = size >= 1000000 ? sprintf("%g MB", size / 1000000) : sprintf("%g KB", size / 1000)
        printf "| HTML to story text, %s %s | %.1f ns/byte | | | flat, < 1 s per 3 MB |\n", shape, what,
            $column["s_per_byte"] * 1e9
    }'
