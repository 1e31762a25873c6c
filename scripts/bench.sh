#!/usr/bin/env bash
# Runs the benchmark suites and prints their table.
set -euo pipefail
build="${1:-build}"
shopt -s nullglob
for b in "$build"/bench/bench_*; do [[ -x "$b" ]] && "$b"; done
