#!/usr/bin/env bash
# Whole-process time and peak memory of `deckhort-cli database prefixes` and of a
# `database remap` with two rules (in place, keeping the .bak copy; and into a new target) on a
# generated database.xml of 100,000 songs, against `xmllint --noout` (libxml2 parsing the same
# file). Prints medians of 5 runs and the ratios; never fails on timing.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
cli="$build_dir/bin/deckhort-cli"
work="$(mktemp -d /tmp/deckhort-database-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
here="$(cd "$(dirname "$0")" && pwd)"
database="$(python3 "$here/database_gen.py" "$work/gen")"
runs=5
maps=(--map 'C:\Users\DJ\Music=/Users/dj/Music' --map 'E:\Gigs=/Volumes/Gigs')

# Peak resident memory in KiB of one run.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

# One in-place remap of a fresh copy (the copy is not timed; the remap writes the file and its .bak).
in_place_ms() {
  rm -rf "$work/in-place" && mkdir "$work/in-place" && cp "$database" "$work/in-place/database.xml"
  wall_ms "$cli" database remap "$work/in-place/database.xml" "${maps[@]}" 2>/dev/null
}
in_place_kib() {
  rm -rf "$work/in-place" && mkdir "$work/in-place" && cp "$database" "$work/in-place/database.xml"
  peak_kib "$cli" database remap "$work/in-place/database.xml" "${maps[@]}"
}
into_ms() {
  rm -rf "$work/into" && mkdir "$work/into"
  wall_ms "$cli" database remap "$database" --into "$work/into/database.xml" "${maps[@]}" 2>/dev/null
}

xmllint --noout "$database"  # warm the page cache
"$cli" database prefixes "$database" >/dev/null

ref_ms=$(for _ in $(seq $runs); do wall_ms xmllint --noout "$database"; done | median)
prefixes_ms=$(for _ in $(seq $runs); do wall_ms "$cli" database prefixes "$database"; done | median)
in_place=$(for _ in $(seq $runs); do in_place_ms; done | median)
into=$(for _ in $(seq $runs); do into_ms; done | median)
prefixes_kib=$(for _ in $(seq $runs); do peak_kib "$cli" database prefixes "$database"; done | median)
remap_kib=$(for _ in $(seq $runs); do in_place_kib; done | median)
ref_kib=$(for _ in $(seq $runs); do peak_kib xmllint --noout "$database"; done | median)
file_kib=$(($(stat -c %s "$database") / 1024))
ratio() { awk "BEGIN {printf \"%.2f\", $1 / $2}"; }

echo "database.xml: 100,000 songs, ${file_kib} KiB; xmllint --noout: ${ref_ms} ms, ${ref_kib} KiB"
echo "  prefixes:                ${prefixes_ms} ms = $(ratio "$prefixes_ms" "$ref_ms")x xmllint (target <= 2x)"
echo "  remap, 2 rules, in place: ${in_place} ms = $(ratio "$in_place" "$ref_ms")x xmllint (target <= 2x)"
echo "  remap, 2 rules, --into:   ${into} ms = $(ratio "$into" "$ref_ms")x xmllint (target <= 2x)"
echo "  peak memory: prefixes $(ratio "$prefixes_kib" "$file_kib")x, remap $(ratio "$remap_kib" "$file_kib")x the file (target <= 3x)"
