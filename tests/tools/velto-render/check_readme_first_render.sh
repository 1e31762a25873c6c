#!/usr/bin/env bash
# usage: check_readme_first_render.sh BUILD_DIR README
# The README's first render, pasted in a checkout whose build/ is this
# build, as a new user runs it right after `make demo`: it writes the file
# it names, stereo at 48 kHz, as long as it says plus the renderer's tail.
set -euo pipefail
build="$(realpath "$1")" readme="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-first-render.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/checkout"
ln -s "$build" "$scratch/checkout/build"
awk -v dir="$scratch" -f "$(dirname "${BASH_SOURCE[0]}")/../../support/readme_blocks.awk" "$readme"
block="$scratch/run-first-render.sh"
[[ -s "$block" ]] || { echo "FAIL: the README has no '<!-- run: first-render -->' block"; exit 1; }
out="$(sed -n 's/.* -o \([^ ]*\).*/\1/p' "$block" | head -n 1)"
[[ -n "$out" ]] || { echo "FAIL: the first render names no output (-o)"; exit 1; }
(cd "$scratch/checkout" && bash -euo pipefail "$block") >"$scratch/log" 2>&1 || { cat "$scratch/log"; exit 1; }
wav="$scratch/checkout/$out"
[[ "$(soxi -V1 -c "$wav") $(soxi -V1 -r "$wav")" == "2 48000" ]] || { echo "FAIL: $out is $(soxi "$wav")"; exit 1; }
awk -v s="$(soxi -V1 -D "$wav")" 'BEGIN { exit !(s > 3 && s < 3.1) }' || { echo "FAIL: $out lasts $(soxi -V1 -D "$wav") s"; exit 1; }
echo "README's first render: $(cat "$scratch/log")"
