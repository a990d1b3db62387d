#!/usr/bin/env bash
# Whole-process time of `deckhort-cli --json catalog parse` on generated options list pages of
# 2 MB (3,000 options) and 4 MB (6,000 options). Prints medians of 5 runs, the throughput and
# the 4 MB / 2 MB ratio (about 2 when the parser is linear), by wall time and by CPU time
# (user + system, steadier on a busy machine); never fails on timing. MB = 10^6 bytes.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
cli="$build_dir/bin/deckhort-cli"
work="$(mktemp -d /tmp/deckhort-catalog-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
here="$(cd "$(dirname "$0")" && pwd)"
python3 "$here/catalog_gen.py" "$work/page2.html" 2 3000
python3 "$here/catalog_gen.py" "$work/page4.html" 4 6000
runs=5

# CPU time (user + system) in milliseconds of one run: steadier than wall time on a busy machine.
cpu_ms() { /usr/bin/time -f "%U %S" "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%d\n", ($1 + $2) * 1000}'; }

"$cli" --json catalog parse "$work/page2.html" >/dev/null  # warm the page cache
ms2=$(for _ in $(seq $runs); do wall_ms "$cli" --json catalog parse "$work/page2.html"; done | median)
ms4=$(for _ in $(seq $runs); do wall_ms "$cli" --json catalog parse "$work/page4.html"; done | median)
cpu2=$(for _ in $(seq $runs); do cpu_ms "$cli" --json catalog parse "$work/page2.html"; done | median)
cpu4=$(for _ in $(seq $runs); do cpu_ms "$cli" --json catalog parse "$work/page4.html"; done | median)
bytes2=$(stat -c %s "$work/page2.html")
keys2=$("$cli" catalog parse "$work/page2.html" | tail -n 1)

echo "catalog parse: 2 MB page ($bytes2 bytes, $keys2), 4 MB page"
rate() { awk "BEGIN {printf \"%.1f\", $bytes2 / 1000000 / ($1 / 1000)}"; }
echo "  wall: 2 MB ${ms2} ms = $(rate "$ms2") MB/s (target >= 20 MB/s), 4 MB ${ms4} ms, ratio 4 MB / 2 MB $(awk "BEGIN {printf \"%.2f\", $ms4 / $ms2}") (linear: about 2)"
echo "  cpu:  2 MB ${cpu2} ms = $(rate "$cpu2") MB/s, 4 MB ${cpu4} ms, ratio $(awk "BEGIN {printf \"%.2f\", $cpu4 / $cpu2}")"
echo "  load average during the run: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
