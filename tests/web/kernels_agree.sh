#!/usr/bin/env bash
# The native engine gives the same bits on every spectrum kernel this CPU
# runs: each scenario rendered once per kernel (velto_web_reference --kernel),
# the fingerprints of both ears compared. On an x86-64 CPU with AVX2 both the
# AVX2 and the SSE2 kernel must be among them.
#   kernels_agree.sh RENDERER SCENARIO.json...
set -euo pipefail
renderer="$1"
shift
mapfile -t kernels < <("$renderer" --kernels)
if [[ "$(uname -m)" == x86_64 ]] && grep -qw avx2 /proc/cpuinfo; then
  for needed in avx2 sse2; do
    [[ " ${kernels[*]} " == *" $needed "* ]] || { echo "the $needed kernel is missing: ${kernels[*]}"; exit 1; }
  done
fi
first=""
for kernel in "${kernels[@]}"; do
  # The kernel's name aside, every line must be the same.
  lines="$("$renderer" --kernel "$kernel" --checksum "$@")"
  echo "$lines"
  lines="$(sed 's/, kernel [^,]*,/,/' <<<"$lines")"
  if [[ -z "$first" ]]; then
    first="$lines"
  elif [[ "$lines" != "$first" ]]; then
    echo "the $kernel kernel renders other bits than the ${kernels[0]} kernel"
    exit 1
  fi
done
echo "${#kernels[@]} kernels, the same bits"
