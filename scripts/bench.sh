#!/usr/bin/env bash
# Runs the benchmark programs of a build and prints one table: cost per 10 ms
# block of one instance (the module and its straightforward reference build),
# of each stage alone, instances per core, heap per instance, the output
# difference between the builds, and OpenAL Soft's HRTF sources as the peer.
# Usage: scripts/bench.sh [build-dir]   (extra Google Benchmark flags in BENCH_FLAGS;
# BENCH_CPU=n pins every program to core n, so that the module and the peer
# are timed on the same core in one run)
set -euo pipefail
build="${1:-build}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
flags=(--benchmark_min_time="${BENCH_MIN_TIME:-0.5}" --benchmark_repetitions="${BENCH_REPETITIONS:-5}"
       ${BENCH_FLAGS:-})

pin=()
[[ -n "${BENCH_CPU:-}" ]] && pin=(taskset -c "$BENCH_CPU")

shopt -s nullglob
ran=0
for b in "$build"/bench/bench_*; do
  [[ -x "$b" && -f "$b" ]] || continue
  name="$(basename "$b")"
  echo "running $name ..." >&2
  VELTO_BENCH_REPORT="$out/$name.report.json" ${pin[@]+"${pin[@]}"} "$b" "${flags[@]}" \
    --benchmark_format=json --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null
  ran=1
done
[[ $ran == 1 ]] || { echo "no benchmark programs under $build/bench" >&2; exit 1; }

# The pipeline on each spectrum kernel the CPU runs (every one gives the same
# bits; only the speed differs).
if [[ -x "$build/web/velto_web_reference" && -x "$build/bench/bench_pipeline" ]]; then
  rank=0
  for kernel in $("$build/web/velto_web_reference" --kernels); do
    echo "running bench_pipeline on the $kernel kernel ..." >&2
    rank=$((rank + 1))
    ${pin[@]+"${pin[@]}"} "$build/bench/bench_pipeline" --kernel="$kernel" "${flags[@]}" \
      --benchmark_filter='pipeline/optimised/(default|reverb)$' --benchmark_format=json \
      --benchmark_out="$out/kernel-$rank-$kernel.kernel" --benchmark_out_format=json >/dev/null
  done
fi

# The heap one instance touches per block, counted under valgrind's lackey.
touched=()
if command -v valgrind >/dev/null 2>&1 && [[ -x "$build/bench/velto_touch_meter" ]]; then
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  for scene in default reverb; do
    echo "counting the heap one $scene instance touches per block (valgrind) ..." >&2
    if python3 "$root/scripts/touched.py" "$build/bench/velto_touch_meter" "$scene" 16 >"$out/touched_$scene.txt"; then
      touched+=("$out/touched_$scene.txt")
    fi
  done
fi

# One instance in the browser, when there is one (and emscripten to build for it).
web_json=""
if command -v chromium >/dev/null 2>&1 && command -v emcc >/dev/null 2>&1; then
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  echo "running the WebAssembly engine in Chromium ..." >&2
  if ${pin[@]+"${pin[@]}"} bash "$root/web/test.sh" "$build" --bench >"$out/web.log" 2>&1; then
    web_json="${VELTO_WEB_BUILD:-$root/build-web}/web_bench.json"
  else
    echo "the browser measurement failed; see below" >&2
    cat "$out/web.log" >&2
  fi
fi

python3 "$(dirname "${BASH_SOURCE[0]}")/bench_report.py" "$out" "$web_json" ${touched[@]+"${touched[@]}"}
