#!/usr/bin/env bash
# usage: check_sox.sh BUILD_DIR
# sox reads what velto-render writes, in every sample format: a file with no
# warning and the length it holds, a pipe with no warning and no length
# claimed (none is known when the header goes out), and both the same samples.
set -euo pipefail
render="$1/tools/velto-render/velto-render"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-sox.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
unset VELTO_MODULE VELTO_PLOT_SCRIPT VELTO_PYTHON
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 0.5 s of sweep and the direct path's tail: 576 + 960 + 100 samples.
frames=$((24000 + 1636))
for format in float pcm16 pcm24; do
  args=(-q --signal sweep --duration 0.5 --format "$format")
  "$render" "${args[@]}" -o "$scratch/file.wav"
  sox -V2 "$scratch/file.wav" -t f32 "$scratch/file.f32" 2>"$scratch/err" || fail "$format file: sox fails"
  [[ ! -s "$scratch/err" ]] || fail "$format file: sox says $(cat "$scratch/err")"
  [[ "$(soxi -s "$scratch/file.wav")" == "$frames" ]] || fail "$format file: sox counts $(soxi -s "$scratch/file.wav")"

  "$render" "${args[@]}" -o - | sox -V3 -t wav - -t f32 "$scratch/pipe.f32" 2>"$scratch/err" ||
    fail "$format pipe: sox fails"
  ! grep -E 'WARN|FAIL' "$scratch/err" || fail "$format pipe: sox warns"
  ! grep -E 'Duration' "$scratch/err" || fail "$format pipe: sox believes a length"
  cmp -s "$scratch/file.f32" "$scratch/pipe.f32" || fail "$format: the pipe's samples differ from the file's"
done

[[ $failures -eq 0 ]] || exit 1
echo "sox: float, pcm16 and pcm24 files and pipes read without a warning, a file's length and a pipe's samples right"
