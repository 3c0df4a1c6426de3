#!/bin/sh
# Runs two builds of bench_compare one after the other on the same rows and prints their ratios side by side.
# Usage: bench/compare_ab.sh BEFORE_BINARY AFTER_BINARY [ROWS [FILTER]]
# FILTER (a --benchmark_filter, e.g. "^(compare|accept|take)") must keep "compare", which the working commands use.
set -eu
before=$1
after=$2
rows=${3:-100000}
filter=${4:-.}
out=$(mktemp -d)
KELVRA_BENCH_ROWS=$rows "$before" --benchmark_min_time=0 --benchmark_filter="$filter" >"$out/before" 2>/dev/null
KELVRA_BENCH_ROWS=$rows "$after" --benchmark_min_time=0 --benchmark_filter="$filter" >"$out/after" 2>/dev/null
# The summary lines: "name: A ms, floor: B ms, ratio R" or "name: A ms".
# Commands the filter left out (no time) are not listed.
summary() { sed -n '/^rows: /,$p' "$1" | tail -n +2 | grep -v ': 0 ms'; }
echo "rows: $rows"
printf '%-34s %28s %28s\n' "" "before (ms, ratio)" "after (ms, ratio)"
summary "$out/after" | while IFS= read -r line; do
  name=$(echo "$line" | sed 's/: [0-9.e+-]* ms.*//')
  b=$(summary "$out/before" | grep -F "$name: " | head -n 1 || true)
  fmt() {
    if [ -z "$1" ]; then echo "-"; return; fi
    ms=$(echo "$1" | sed 's/ ms, .*//; s/ ms$//; s/.*: //')
    r=$(echo "$1" | sed -n 's/.*ratio \([0-9.e+-]*\).*/\1/p')
    if [ -n "$r" ]; then printf '%.1f ms, %.2fx' "$ms" "$r"; else printf '%.0f ms' "$ms"; fi
  }
  printf '%-34s %28s %28s\n' "$name" "$(fmt "$b")" "$(fmt "$line")"
done
rm -rf "$out"
