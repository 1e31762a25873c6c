#!/usr/bin/env bash
# usage: check_bench_report.sh SOURCE_DIR
# scripts/bench_report.py on one benchmark program's JSON: two repetitions
# of the optimised pipeline (15 and 14 us) and their mean, the reference at
# 70 us, OpenAL Soft at 64 and 256 sources. The row takes the fastest
# repetition, never the aggregate: 14.00 us, 70.00 us, a 5.0x speed-up, 14x
# the peer's marginal source of (292 - 100) / 192 = 1.000 us, 714 instances
# per core.
set -euo pipefail
src="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-bench-report.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cp "$(dirname "${BASH_SOURCE[0]}")/bench_fixture.json" "$scratch/bench_pipeline.json"
python3 "$src/scripts/bench_report.py" "$scratch" "" >"$scratch/report.txt"
row="$(grep '^default (reverb off, air on, front)' "$scratch/report.txt")"
expected="default (reverb off, air on, front)    14.00 us    70.00 us     5.0 x  14.00 x        714          -"
[[ "$row" == "$expected" ]] || { cat "$scratch/report.txt"; echo "FAIL: the row is '$row', not '$expected'"; exit 1; }
grep -q 'marginal per source (slope 64..256): 1.000 us$' "$scratch/report.txt" || { cat "$scratch/report.txt"; echo "FAIL: the peer's slope"; exit 1; }
echo "bench report: $row"
