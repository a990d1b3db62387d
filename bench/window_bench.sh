#!/usr/bin/env bash
# A full backup started from the window (offscreen, verbose log on: one pane entry and one
# log-file append per file) against `deckhort-cli backup` of the same generated tree
# (about 20,000 files; target: at most 1.10x its wall time, median of several runs), the largest
# gap between two ticks of a 10 ms UI timer while the window's backup runs (target: under
# 50 ms), and the cost of pane entries early and late in a long log.
# Takes the build folder as its argument. Never fails on timing.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
here="$(cd "$(dirname "$0")" && pwd)"
cmake --build "$build_dir" --target window_bench_driver deckhort-cli >/dev/null
driver="$(cd "$build_dir" && pwd)/bin/window_bench_driver"
cli="$(cd "$build_dir" && pwd)/bin/deckhort-cli"
work="$(mktemp -d /tmp/deckhort-window-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
runs="${DECKHORT_BENCH_RUNS:-5}"
export QT_QPA_PLATFORM=offscreen

echo "generating the tree in $work ..."
python3 "$here/files_gen.py" vdj "$work/vdj"
files=$(find "$work/vdj" -type f | wc -l)
echo "tree: $files files, $(( $(du -sb "$work/vdj" | cut -f1) / 1048576 )) MB"

# Both write to a fresh place each run, after the previous run's dirty pages are flushed.
hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/backup.json" \
  --prepare "rm -rf '$work/out' '$work/app'; mkdir -p '$work/app'; sync" \
  -n "deckhort-cli backup" "'$cli' backup '$work/vdj' '$work/out' 2>/dev/null" \
  -n "window backup" "'$driver' backup '$work/vdj' '$work/app' '$work/gaps.txt' 2>/dev/null" >/dev/null
cli_s=$(median_of "$work/backup.json" 0)
window_s=$(median_of "$work/backup.json" 1)

"$driver" pane 100000 2>/dev/null

python3 - "$work/gaps.txt" "$files" "$cli_s" "$window_s" <<'PY'
import statistics, sys
rows = [list(map(int, line.split())) for line in open(sys.argv[1]) if line.strip()][1:]  # no warm-up
cli, process = float(sys.argv[3]), float(sys.argv[4])
gaps = [r[0] for r in rows]
backup = statistics.median(r[2] for r in rows) / 1000.0
print("backup from the window (click to last entry shown): %.3f s, deckhort-cli backup: %.3f s, "
      "ratio %.3f (target <= 1.10)" % (backup, cli, backup / cli))
print("whole window process (start, 0.3 s settling, backup, exit): %.3f s, ratio %.3f" % (process, process / cli))
print("largest UI timer gap per run: %s ms; median %d ms, worst %d ms (target < 50 ms)"
      % (", ".join(map(str, gaps)), statistics.median(gaps), max(gaps)))
print("pane lines after a backup: %d (tree: %s files)" % (rows[-1][1], sys.argv[2]))
PY
