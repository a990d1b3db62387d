#!/usr/bin/env bash
# Linked and verified backups against the system's own tools, on a generated tree under /tmp
# (median of 5 runs each, in one run of this script; each comparison's commands take turns):
#   repeat backup --link-dest, unchanged tree       vs  cp -al   (target: at most 1.5x; <= 1% bytes written)
#                                                   vs  rsync -a --link-dest (a second reference: never slower)
#   the same while another program's 784 MB wait    vs  cp -al   (target: at most 1.5x: the backup
#     unwritten on the same file system                          flushes what it wrote, not those)
#   repeat backup --link-dest, 1% files changed     vs  cp -al   (target: at most 2x)
#   first backup --verify                           vs  cp -a    (target: at most 1.5x), and
#                                                   vs  cp -a; sync (like for like: the backup flushes)
#   repeat backup --link-dest, 200,000 empty files  vs  cp -al, and vs rsync -a --link-dest
#   peak memory of a linked backup of 200,000 empty files        (target: at most 50 MB)
# The two repeat rows of the many-small-files table come out as a table (bench/files_bench.sh
# gives its two first-backup rows), wall times with processor times (user + system) beside them.
# DECKHORT_BENCH_SMALL=1 uses a tree of a fifth of the size on a busy machine.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
cli="$(cd "$build_dir" && pwd)/bin/deckhort-cli"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d /tmp/deckhort-link-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
runs="${DECKHORT_BENCH_RUNS:-5}"
kind=vdj
[ "${DECKHORT_BENCH_SMALL:-0}" = 1 ] && kind=vdj-small

load_note
echo "generating the trees in $work ..."
python3 "$here/files_gen.py" "$kind" "$work/vdj"
files=$(find "$work/vdj" -type f | wc -l)
bytes=$(du -sb "$work/vdj" | cut -f1)
tree_mb=$((bytes / 1048576))
echo "tree: $files files, $tree_mb MB"

# The previous backup every repeat run links to.
first=$("$cli" --json backup "$work/vdj" "$work/root" 2>/dev/null | backup_dir_of)
# 1% of the files, spread over the tree, get new content and a new time.
find "$work/vdj" -type f | awk 'NR % 100 == 0' >"$work/changed.txt"
touch_changed() { while read -r f; do printf 'x' >>"$f"; done <"$work/changed.txt"; }

# Each repeat run's new backup folder is removed before the next run; the first one stays.
keep_first="find '$work/root' -mindepth 1 -maxdepth 1 -newer '$work/root/.first' -exec rm -rf {} +"
touch "$work/root/.first"; sleep 1
interleaved_runs "$work/repeat.txt" "$runs" "rm -rf '$work/al' '$work/rl'; $keep_first; sync" \
  "cp -al '$work/vdj' '$work/al'" \
  "'$cli' backup --link-dest '$first' '$work/vdj' '$work/root' 2>/dev/null" \
  "rsync -a --link-dest='$first/VirtualDJ' '$work/vdj/' '$work/rl'"
read -r al_s repeat_s rsync_s <<<"$(interleaved_medians "$work/repeat.txt")"
read -r al_cpu repeat_cpu rsync_cpu <<<"$(interleaved_cpu_medians "$work/repeat.txt")"
# Another program (a download, a render) has just written 784 MB that wait in the cache.
pending_mb="${DECKHORT_BENCH_PENDING_MB:-784}"
pending="head -c ${pending_mb}M /dev/zero >'$work/pending.bin'"
interleaved_runs "$work/pending.txt" "$runs" "rm -rf '$work/al' '$work/pending.bin'; $keep_first; sync; $pending" \
  "cp -al '$work/vdj' '$work/al'" \
  "'$cli' backup --link-dest '$first' '$work/vdj' '$work/root' 2>/dev/null"
read -r al_p_s pending_s <<<"$(interleaved_medians "$work/pending.txt")"
rm -f "$work/pending.bin"
# Bytes newly written on disk: du counts a file with several names once, at its first name.
repeat_dir=$("$cli" --json backup --link-dest "$first" "$work/vdj" "$work/root" 2>/dev/null | backup_dir_of)
written=$(du -sB1 "$first" "$repeat_dir" | tail -1 | cut -f1)
bytes=$(du -sB1 "$work/vdj" | cut -f1)

touch_changed
interleaved_runs "$work/changed.txt" "$runs" "rm -rf '$work/al'; $keep_first; sync" \
  "cp -al '$work/vdj' '$work/al'" \
  "'$cli' backup --link-dest '$first' '$work/vdj' '$work/root' 2>/dev/null"
read -r al2_s changed_s <<<"$(interleaved_medians "$work/changed.txt")"

# A backup flushes its data before it calls itself complete: `cp -a; sync` is the like-for-like
# reference, `cp -a` the one the target names. The three take turns.
against_cp_a "$work/verify.txt" "$runs" "$work/vdj" "$work/cpa" \
  "'$cli' backup --verify '$work/vdj' '$work/out' 2>/dev/null" "$work/out"
read -r cpa_s cpa_sync_s verify_s <<<"$(interleaved_medians "$work/verify.txt")"

rm -rf "$work/al" "$work/cpa" "$work/out" "$work/root"
python3 "$here/files_gen.py" empty "$work/empty" 200000
empty_first=$("$cli" --json backup "$work/empty" "$work/mem" 2>/dev/null | backup_dir_of)
/usr/bin/time -v -o "$work/time.txt" "$cli" backup --link-dest "$empty_first" "$work/empty" "$work/mem" >/dev/null 2>&1
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
keep_empty_first="find '$work/mem' -mindepth 1 -maxdepth 1 -newer '$work/mem/.first' -exec rm -rf {} +"
touch "$work/mem/.first"; sleep 1
interleaved_runs "$work/empty.txt" "$runs" "rm -rf '$work/eal' '$work/erl'; $keep_empty_first; sync" \
  "cp -al '$work/empty' '$work/eal'" \
  "'$cli' backup --link-dest '$empty_first' '$work/empty' '$work/mem' 2>/dev/null" \
  "rsync -a --link-dest='$empty_first/VirtualDJ' '$work/empty/' '$work/erl'"
read -r empty_al_s empty_repeat_s empty_rsync_s <<<"$(interleaved_medians "$work/empty.txt")"
read -r empty_al_cpu empty_repeat_cpu empty_rsync_cpu <<<"$(interleaved_cpu_medians "$work/empty.txt")"

small_files_table_head
small_files_row repeat "200,000 empty files, repeat linked" "$empty_repeat_s" "$empty_repeat_cpu" "$empty_al_s" "$empty_al_cpu" \
  "$empty_rsync_s" "$empty_rsync_cpu"
small_files_row repeat "$files files / $tree_mb MB, repeat linked" "$repeat_s" "$repeat_cpu" "$al_s" "$al_cpu" \
  "$rsync_s" "$rsync_cpu"
small_files_table_foot "$runs"
echo

awk -v al="$al_s" -v r="$repeat_s" -v alp="$al_p_s" -v p="$pending_s" -v pmb="$pending_mb" -v al2="$al2_s" -v c="$changed_s" -v cpa="$cpa_s" -v cpas="$cpa_sync_s" -v v="$verify_s" \
    -v w="$written" -v b="$bytes" -v kb="$peak_kb" -v rs="$rsync_s" -v eal="$empty_al_s" -v er="$empty_repeat_s" \
    -v ers="$empty_rsync_s" 'BEGIN {
  printf "repeat, unchanged: %.3f s, cp -al: %.3f s, ratio %.2f (target <= 1.5); written %.3f%% of the tree (target <= 1%%)\n", r, al, r / al, 100 * w / b
  printf "repeat, unchanged: rsync -a --link-dest: %.3f s, ratio %.2f (target <= 1.0)\n", rs, r / rs
  printf "repeat, 200,000 empty files: %.3f s, cp -al: %.3f s, ratio %.2f; rsync -a --link-dest: %.3f s, ratio %.2f\n", er, eal, er / eal, ers, er / ers
  printf "repeat, unchanged, %d MB of another program unwritten: %.3f s, cp -al: %.3f s, ratio %.2f (target <= 1.5)\n", pmb, p, alp, p / alp
  printf "repeat, 1%% changed: %.3f s, cp -al: %.3f s, ratio %.2f (target <= 2)\n", c, al2, c / al2
  printf "first backup --verify: %.3f s, cp -a: %.3f s, ratio %.2f (target <= 1.5)\n", v, cpa, v / cpa
  printf "first backup --verify: %.3f s, cp -a; sync: %.3f s, ratio %.2f (the backup flushes, cp -a does not)\n", v, cpas, v / cpas
  printf "peak memory, linked backup of 200,000 files: %.1f MB (target <= 50 MB)\n", kb / 1024
}'
load_note
