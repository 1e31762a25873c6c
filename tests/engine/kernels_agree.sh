#!/usr/bin/env bash
# The native engine gives the same bits on every spectrum kernel this CPU
# runs: each scenario rendered once per kernel (velto_web_reference --kernel),
# the fingerprints of both ears compared. An x86 build (one with the SSE2
# kernel) on a CPU with AVX2 must list the AVX2 kernel too; a renderer built
# for another architecture (run under an emulator) lists its own. Every
# kernel must also give the fingerprints pinned in FINGERPRINTS, the same on
# every platform and kernel: x86-64 with SSE2 or AVX2, AArch64 and 32-bit
# ARM with NEON (a build whose FFT is scalar, s390x, is given its own file).
# VELTO_TEST_LAUNCHER, when set, runs the renderer (wine for a Windows
# build), whose line ends are then the platform's.
#   kernels_agree.sh RENDERER FINGERPRINTS SCENARIO.json...
set -euo pipefail
renderer="$1"
pinned="$(cat "$2")"
shift 2
render() { ${VELTO_TEST_LAUNCHER:+"$VELTO_TEST_LAUNCHER"} "$renderer" "$@" | tr -d '\r'; }
# A renderer that cannot start, or lists nothing, tests nothing: that fails.
listed="$(render --kernels)"
mapfile -t kernels <<<"$listed"
if [[ -z "$listed" || ${#kernels[@]} -eq 0 ]]; then
  echo "the renderer lists no spectrum kernel"
  exit 1
fi
if [[ " ${kernels[*]} " == *" sse2 "* ]] && grep -qw avx2 /proc/cpuinfo && [[ " ${kernels[*]} " != *" avx2 "* ]]; then
  echo "the avx2 kernel is missing: ${kernels[*]}"
  exit 1
fi
first=""
for kernel in "${kernels[@]}"; do
  # The kernel's name aside, every line must be the same.
  lines="$(render --kernel "$kernel" --checksum "$@")"
  echo "$lines"
  lines="$(sed 's/, kernel [^,]*,/,/' <<<"$lines")"
  if [[ "$lines" != "$pinned" ]]; then
    echo "the $kernel kernel renders other bits than the pinned fingerprints:"
    echo "$pinned"
    exit 1
  fi
  if [[ -z "$first" ]]; then
    first="$lines"
  elif [[ "$lines" != "$first" ]]; then
    echo "the $kernel kernel renders other bits than the ${kernels[0]} kernel"
    exit 1
  fi
done
echo "${#kernels[@]} kernels, the same bits as the pinned fingerprints"
