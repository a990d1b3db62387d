#!/usr/bin/env bash
# Whole-process timing of the file operations against the system's own tools, on generated
# trees under /tmp (median of 5 runs each, in one run of this script; the copies take turns),
# the backups on a VirtualDJ-like tree and on 200,000 empty files:
#   deckhort-cli backup   vs  cp -a; sync    (target: at most 1.0x; the backup flushes its data
#                                             to the disk before it calls itself complete)
#                         vs  rsync -a; sync (a second reference; target: never slower)
#   cp -a; sync           vs  cp -a          (the flush's own cost, for reference)
#   deckhort-cli size     vs  du -sb         (target: at most 1.2x)
#   peak memory of a backup of 200,000 empty files (target: at most 50 MB)
# The two first-backup rows of the many-small-files table come out as a table (bench/link_bench.sh
# gives its two repeat rows), wall times with processor times (user + system) beside them.
# Builds nothing: takes the build folder as its argument. Never fails on timing.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
cli="$(cd "$build_dir" && pwd)/bin/deckhort-cli"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/deckhort-files-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
runs="${DECKHORT_BENCH_RUNS:-5}"

load_note
echo "generating the trees in $work ..."
python3 "$here/files_gen.py" vdj "$work/vdj"
python3 "$here/files_gen.py" empty "$work/empty" 200000
files=$(find "$work/vdj" -type f | wc -l)
bytes=$(du -sb "$work/vdj" | cut -f1)
echo "tree: $files files, $((bytes / 1048576)) MB"

# Copy runs write to a fresh destination each time; dirty pages of the previous run are
# flushed before timing so that every run starts from the same state. The four take turns.
#   first_backup TREE NAME   prints the medians of cp -a, cp -a; sync, the backup, rsync -a; sync
first_backup() {
  local tree="$1" name="$2"
  interleaved_runs "$work/$name.txt" "$runs" "rm -rf '$work/out' '$work/rsync-out'; sync" \
    "cp -a '$tree' '$work/out'" "cp -a '$tree' '$work/out'; sync" \
    "'$cli' backup '$tree' '$work/out' 2>/dev/null" "rsync -a '$tree/' '$work/rsync-out'; sync"
  interleaved_medians "$work/$name.txt"
}
read -r cp_s cp_sync_s backup_s rsync_s <<<"$(first_backup "$work/vdj" vdj)"
read -r _ cp_sync_cpu backup_cpu rsync_cpu <<<"$(interleaved_cpu_medians "$work/vdj.txt")"
read -r empty_cp_s empty_cp_sync_s empty_backup_s empty_rsync_s <<<"$(first_backup "$work/empty" empty)"
read -r _ empty_cp_sync_cpu empty_backup_cpu empty_rsync_cpu <<<"$(interleaved_cpu_medians "$work/empty.txt")"

hyperfine --style none --runs "$runs" --warmup 1 --export-json "$work/size.json" \
  -n "du -sb" "du -sb '$work/vdj'" \
  -n "deckhort-cli size" "'$cli' size '$work/vdj'" >/dev/null
du_s=$(median_of "$work/size.json" 0)
size_s=$(median_of "$work/size.json" 1)

rm -rf "$work/out"; sync
/usr/bin/time -v -o "$work/time.txt" "$cli" backup "$work/empty" "$work/out" >/dev/null 2>&1
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")

small_files_table_head
small_files_row first "200,000 empty files, first backup" "$empty_backup_s" "$empty_backup_cpu" "$empty_cp_sync_s" \
  "$empty_cp_sync_cpu" "$empty_rsync_s" "$empty_rsync_cpu"
small_files_row first "$files files / $((bytes / 1048576)) MB, first backup" "$backup_s" "$backup_cpu" "$cp_sync_s" "$cp_sync_cpu" \
  "$rsync_s" "$rsync_cpu"
small_files_table_foot "$runs"
echo
awk -v cp="$cp_s" -v cps="$cp_sync_s" -v b="$backup_s" -v r="$rsync_s" -v ecps="$empty_cp_sync_s" \
  -v eb="$empty_backup_s" -v er="$empty_rsync_s" -v du="$du_s" -v s="$size_s" -v kb="$peak_kb" 'BEGIN {
  printf "backup: %.3f s, cp -a; sync: %.3f s, ratio %.3f (target <= 1.0)\n", b, cps, b / cps
  printf "        rsync -a; sync: %.3f s, ratio %.3f (target <= 1.0)\n", r, b / r
  printf "backup of 200,000 empty files: %.3f s, cp -a; sync: %.3f s, ratio %.3f (target <= 1.0)\n", eb, ecps, eb / ecps
  printf "        rsync -a; sync: %.3f s, ratio %.3f (target <= 1.0)\n", er, eb / er
  printf "flush:  cp -a; sync: %.3f s, cp -a: %.3f s, ratio %.3f (the flush'"'"'s own cost)\n", cps, cp, cps / cp
  printf "size:   %.4f s, du -sb: %.4f s, ratio %.3f (target <= 1.2)\n", s, du, s / du
  printf "peak memory, backup of 200,000 empty files: %.1f MB (target <= 50 MB)\n", kb / 1024
}'
load_note
