# Helpers the benchmark scripts share; sourced, never run on its own.

# Median of the numbers on standard input, one per line.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

# Wall time in milliseconds of one run of the command.
wall_ms() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# Median wall time in seconds of command number $2 in hyperfine's JSON export $1.
median_of() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }

# Times commands taking turns, for comparisons whose reference is itself noisy (a sync's time
# on a shared disk swings by half a second): each round runs every command once, after the
# `prepare` command, in the opposite order from the round before, and a first round warms up
# uncounted. Turns spread a busy moment of the machine over all commands, where hyperfine's
# block of runs per command would load it onto one. Each line also has the command's processor
# time (user + system, its children's included), which a shared machine disturbs less.
#   interleaved_runs OUT_FILE RUNS PREPARE COMMAND...   writes "index nanoseconds cpu_seconds" lines
interleaved_runs() {
  local out="$1" runs="$2" prepare="$3"
  shift 3
  local commands=("$@") round position index start end
  : >"$out"
  for ((round = 0; round <= runs; ++round)); do
    for ((position = 0; position < ${#commands[@]}; ++position)); do
      index=$position
      ((round % 2 == 1)) && index=$((${#commands[@]} - 1 - position))
      bash -c "$prepare"
      start=$(date +%s%N)
      /usr/bin/time -f "%U %S" -o "$out.cpu" bash -c "${commands[$index]}" >/dev/null
      end=$(date +%s%N)
      ((round == 0)) || echo "$index $((end - start)) $(awk '{print $1 + $2}' "$out.cpu")" >>"$out"
    done
  done
}

# Medians of one figure of every command in interleaved_runs' file $1, in the order the commands
# were given, on one line; $2 is the figure as an awk expression of the file's columns.
interleaved_figure_medians() {
  local index count
  count=$(awk 'BEGIN {n = 0} $1 + 1 > n {n = $1 + 1} END {print n}' "$1")
  for ((index = 0; index < count; ++index)); do
    awk -v i="$index" "\$1 == i {print $2}" "$1" | median
  done | paste -sd ' '
}

# Median wall times in seconds: read -r first second … <<<"$(interleaved_medians FILE)".
interleaved_medians() { interleaved_figure_medians "$1" 'sprintf("%.6f", $2 / 1e9)'; }

# Median processor times in seconds (user + system).
interleaved_cpu_medians() { interleaved_figure_medians "$1" '$3'; }

# The machine's load averages, for the note beside a run's figures.
load_note() { echo "load average (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"; }

# A backup against the copies it is measured by: `cp -a TREE CP_DEST`, the same followed by
# `sync`, and BACKUP_COMMAND, taking turns (interleaved_runs), each after CP_DEST and the other
# given outputs are removed and the disk flushed. The medians come in that order.
#   against_cp_a OUT_FILE RUNS TREE CP_DEST BACKUP_COMMAND [OUTPUT_TO_REMOVE...]
against_cp_a() {
  local out="$1" runs="$2" tree="$3" cp_dest="$4" backup="$5" removed="" output
  shift 5
  for output in "$cp_dest" "$@"; do removed+=" '$output'"; done
  interleaved_runs "$out" "$runs" "rm -rf$removed; sync" \
    "cp -a '$tree' '$cp_dest'" "cp -a '$tree' '$cp_dest'; sync" "$backup"
}

# The many-small-files table, which files_bench.sh (the first backups) and link_bench.sh (the
# repeat backups) fill half each: its head, a row, and the line under it.
small_files_table_head() {
  echo
  echo "| Tree | Deckhort | cp -a; sync | rsync -a; sync | cp -al | rsync --link-dest |"
  echo "|---|---|---|---|---|---|"
}

# One row: the backup's median wall time, each reference's with Deckhort's ratio to it,
# processor times in brackets. A first backup fills the cp -a; sync and rsync -a; sync columns,
# a repeat backup the cp -al and rsync --link-dest ones.
#   small_files_row first|repeat NAME BACKUP_S BACKUP_CPU CP_S CP_CPU RSYNC_S RSYNC_CPU
small_files_row() {
  awk -v kind="$1" -v n="$2" -v b="$3" -v bc="$4" -v c="$5" -v cc="$6" -v r="$7" -v rc="$8" 'BEGIN {
    refs = sprintf("%.2f s [%.2f] (%.2fx) | %.2f s [%.2f] (%.2fx)", c, cc, b / c, r, rc, b / r)
    if (kind == "first") printf "| %s | %.2f s [%.2f] | %s | | |\n", n, b, bc, refs
    else printf "| %s | %.2f s [%.2f] | | | %s |\n", n, b, bc, refs
  }'
}

small_files_table_foot() {
  echo "(median wall time of $1 interleaved runs [median processor time, user + system]; (ratio) = Deckhort / that tool)"
}

# The folder a `deckhort-cli --json backup …` made, read from its JSON on standard input:
#   dir=$("$cli" --json backup SRC ROOT 2>/dev/null | backup_dir_of)
backup_dir_of() { python3 -c 'import json,sys; print(json.load(sys.stdin)["details"]["backup_dir"])'; }
