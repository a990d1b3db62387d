#!/usr/bin/env bash
# Off-site uploads against restic run by hand on the same folder, into local repositories under
# /tmp (median of 3 rounds, in one run of this script; in each round the two take turns):
#   first upload of a 2 GB backup          deckhort-cli offsite backup  vs  restic backup
#                                                                            (target: at most 1.05x)
#   repeat upload, 1% of the bytes changed deckhort-cli offsite backup of the next backup folder
#                                          vs  restic backup of that folder (same repository)
#                                          and against the first upload  (target: at most 10%)
# DECKHORT_BENCH_SMALL=1 uses 200 MB on a busy machine.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
cli="$(cd "$build_dir" && pwd)/bin/deckhort-cli"
work="$(mktemp -d /tmp/deckhort-offsite-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
runs="${DECKHORT_BENCH_RUNS:-3}"
files=200
file_mb=10
[ "${DECKHORT_BENCH_SMALL:-0}" = 1 ] && files=20
command -v restic >/dev/null || { echo "restic is not installed"; exit 0; }

echo "generating $((files * file_mb)) MB in $work ..."
mkdir -p "$work/vdj/Samples"
for ((i = 0; i < files; ++i)); do head -c $((file_mb * 1048576)) /dev/urandom >"$work/vdj/Samples/s$i.wav"; done
backup() { "$cli" --json backup "$work/vdj" "$work/backups" 2>/dev/null | backup_dir_of; }
first_backup=$(backup)
# 1% of the bytes: two of every 200 files get new content; the next backup holds them.
for ((i = 0; i < files; i += 100)); do
  head -c $((file_mb * 1048576)) /dev/urandom >"$work/vdj/Samples/s$i.wav"
  head -c $((file_mb * 1048576)) /dev/urandom >"$work/vdj/Samples/s$((i + 1)).wav"
done
sleep 1
second_backup=$(backup)

printf 'bench\n' >"$work/password"
export RESTIC_PASSWORD_FILE="$work/password"
# Both read the folder from the page cache: it is read once just before each timed run.
ms() {
  local start
  find "${@: -1}" -type f -exec cat {} + >/dev/null
  start=$(date +%s%N)
  "$@" >/dev/null 2>&1
  echo $((($(date +%s%N) - start) / 1000000))
}
deckhort_upload() { "$cli" offsite backup --repo "$work/repo-deckhort" "$1"; }
restic_upload() { (cd "$1" && restic -r "$work/repo-restic" backup --quiet .); }

: >"$work/times"
for ((round = 0; round < runs; ++round)); do
  rm -rf "$work/repo-deckhort" "$work/repo-restic"
  restic -r "$work/repo-deckhort" init >/dev/null
  restic -r "$work/repo-restic" init >/dev/null
  sync
  if ((round % 2 == 0)); then
    d1=$(ms deckhort_upload "$first_backup"); r1=$(ms restic_upload "$first_backup")
    d2=$(ms deckhort_upload "$second_backup"); r2=$(ms restic_upload "$second_backup")
  else
    r1=$(ms restic_upload "$first_backup"); d1=$(ms deckhort_upload "$first_backup")
    r2=$(ms restic_upload "$second_backup"); d2=$(ms deckhort_upload "$second_backup")
  fi
  echo "$d1 $r1 $d2 $r2" >>"$work/times"
done
column() { awk -v c="$1" '{print $c}' "$work/times" | median; }
d1=$(column 1); r1=$(column 2); d2=$(column 3); r2=$(column 4)
ratio() { python3 -c "print(f'{$1 / $2:.3f}')"; }
echo "first upload:  deckhort ${d1} ms, restic by hand ${r1} ms: $(ratio "$d1" "$r1")x (target <= 1.05x)"
echo "repeat upload: deckhort ${d2} ms, restic by hand ${r2} ms: $(ratio "$d2" "$r2")x"
echo "repeat / first upload (deckhort): $(ratio "$d2" "$d1") (target <= 0.10)"
