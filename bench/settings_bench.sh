#!/usr/bin/env bash
# Whole-process time and peak memory of `deckhort-cli diff A B --rules R` (catalog mode with a
# local catalog, no network) against `xmllint --noout A B` (libxml2 parsing both files), on two
# generated 10 MB settings.xml files. Prints medians of 5 runs and the ratios; never fails on timing.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build_dir="${1:-build-bench}"
cli="$build_dir/bin/deckhort-cli"
work="$(mktemp -d /tmp/deckhort-settings-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
here="$(cd "$(dirname "$0")" && pwd)"
python3 "$here/settings_gen.py" "$work" >/dev/null
a="$work/a.xml"
b="$work/b.xml"
runs=5

# Peak resident memory in KiB of one run.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

"$cli" diff "$a" "$b" --rules "$work/rules.json" >/dev/null  # warm the page cache
xmllint --noout "$a" "$b"

cli_ms=$(for _ in $(seq $runs); do wall_ms "$cli" diff "$a" "$b" --rules "$work/rules.json"; done | median)
ref_ms=$(for _ in $(seq $runs); do wall_ms xmllint --noout "$a" "$b"; done | median)
cli_kib=$(for _ in $(seq $runs); do peak_kib "$cli" diff "$a" "$b" --rules "$work/rules.json"; done | median)
input_kib=$((($(stat -c %s "$a") + $(stat -c %s "$b")) / 1024))
items=$("$cli" diff "$a" "$b" --rules "$work/rules.json" | wc -l)

echo "settings diff: $items differing keys in two files of $((input_kib / 2)) KiB each"
echo "  deckhort-cli diff: ${cli_ms} ms, xmllint --noout: ${ref_ms} ms, ratio $(awk "BEGIN {printf \"%.2f\", $cli_ms / $ref_ms}")x (target <= 3x)"
echo "  peak memory: ${cli_kib} KiB = $(awk "BEGIN {printf \"%.2f\", $cli_kib / $input_kib}")x the two files (target <= 8x)"
