#!/usr/bin/env bash
# usage: check_demo.sh SOURCE_DIR BUILD_DIR
# The demo end to end, into a scratch folder: it writes the conference
# (stereo, 48 kHz, every talker's turn) and its picture, and its log is the
# few lines it means to print: the voices reach the renderer at its own rate,
# so no conversion notice, and nothing from make or the tools underneath.
set -euo pipefail
source_dir="$1" build="$(realpath "$2")"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-demo.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! bash "$source_dir/scripts/demo.sh" "$build" "$scratch/out" >"$scratch/log" 2>&1; then
  cat "$scratch/log"
  exit 1
fi
# Its own lines, each starting with who speaks: the demo, then velto-render's
# summary, and last where the renderer is, since it is on no PATH.
expected=("demo: voicing" "velto-render: out/demo.wav:" "demo: listen to out/demo.wav"
          "demo: velto-render is ")
mapfile -t lines <"$scratch/log"
[[ ${#lines[@]} -eq ${#expected[@]} ]] || fail "the log has ${#lines[@]} lines, not ${#expected[@]}: $(cat "$scratch/log")"
for i in "${!expected[@]}"; do
  [[ "${lines[$i]-}" == "${expected[$i]}"* ]] || fail "log line $((i + 1)) is '${lines[$i]-}', not '${expected[$i]}...'"
done

wav="$scratch/out/demo.wav"
[[ "$(soxi -V1 -c "$wav") $(soxi -V1 -r "$wav")" == "2 48000" ]] || fail "demo.wav is $(soxi "$wav")"
# Five turns of speech with gaps (about 28 s with this espeak-ng); a talker
# missing or the turns overlapping would make it far shorter.
awk -v s="$(soxi -V1 -D "$wav")" 'BEGIN { exit !(s > 20 && s < 60) }' || fail "demo.wav lasts $(soxi -V1 -D "$wav") s"
[[ "$(head -c 8 "$scratch/out/demo.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] || fail "demo.png is no PNG"
for talker in anna ben carla dev; do
  [[ "$(soxi -V1 -r "$scratch/out/demo/$talker.wav")" == 48000 ]] || fail "$talker.wav is not at 48 kHz"
done
[[ -s "$scratch/out/demo/conference.json" ]] || fail "no scene left in out/demo/"
where="${lines[3]-}"
where="${where#demo: velto-render is }"
where="${where%% *}"
[[ "$where" == /* ]] || where="$source_dir/$where"
[[ -x "$where" && "$(realpath "$where")" == "$(realpath "$build/tools/velto-render/velto-render")" ]] \
  || fail "the last line names '${lines[3]-}', not the velto-render that was built"

[[ $failures -eq 0 ]] || exit 1
echo "demo: conference and picture written, log of ${#lines[@]} lines"
