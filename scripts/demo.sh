#!/usr/bin/env bash
# The main job: a conference of four synthetic talkers rendered through the
# module by velto-render, with a picture of the scene and of the result.
#   Anna  60 degrees left, 2 m
#   Ben   in front, 4 m, with reverb
#   Carla 60 degrees right, 2 m
#   Dev   walking slowly round behind the listener, from the left to the right
# usage: demo.sh [BUILD_DIR [OUT_DIR]]
# Writes OUT_DIR/demo.wav and OUT_DIR/demo.png (OUT_DIR is out/ in the
# checkout); the talkers and the scene file stay in OUT_DIR/demo/ for anyone
# who wants to change the scene and render it again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build}"
[[ "$build" = /* ]] || build="$root/$build"
render="$build/tools/velto-render/velto-render"
out="${2:-$root/out}"
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$out/demo"

for tool in "$render" espeak-ng sox soxi; do
  if ! command -v "$tool" >/dev/null; then
    echo "demo: missing $tool; run 'make demo' (it installs and builds what is needed)" >&2
    exit 1
  fi
done
mkdir -p "$work"
echo "demo: voicing four talkers (espeak-ng, sox)"

source "$root/scripts/demo_voices.sh"
# espeak-ng speaks at 22050 Hz; sox brings each voice to the module's 48 kHz,
# as 32-bit float (no dither, so every run makes the same file), and the
# renderer has nothing to convert.
talk() {
  speak "$1" "$work/$1.22050.wav" "$2"
  sox -V1 "$work/$1.22050.wav" -e floating-point -b 32 -r 48000 "$work/$1.wav"
  rm -f "$work/$1.22050.wav"
}
seconds() { printf "%.3f" "$(soxi -D "$work/$1.wav")"; }
add() { awk -v a="$1" -v b="$2" -v c="${3:-0}" -v d="${4:-0}" -v e="${5:-0}" 'BEGIN { printf "%.3f", a + b + c + d + e }'; }

talk anna "$text_anna"
talk ben "$text_ben"
talk carla "$text_carla"
talk dev "$text_dev"

# Turns: Anna, Dev, Ben, Carla, Dev again. Dev is one talker, so his two turns
# are one file with a pause as long as Ben's and Carla's turns.
gap=0.6
anna=0.5
dev=$(add "$anna" "$(seconds anna)" "$gap")
ben=$(add "$dev" "$(seconds dev)" "$gap")
carla=$(add "$ben" "$(seconds ben)" "$gap")
dev_again=$(add "$carla" "$(seconds carla)" "$gap")
pause_ms=$(awk -v a="$dev_again" -v b="$ben" -v g="$gap" 'BEGIN { printf "%d", (a - b + g) * 1000 }')
talk dev "$text_dev <break time=\"${pause_ms}ms\"/> $text_dev_second"
end=$(add "$dev" "$(seconds dev)")

cat >"$work/conference.json" <<JSON
{
  "description": "Four talkers round a table; Dev walks slowly round behind the listener.",
  "sources": [
    { "name": "Anna (60° left)", "file": "anna.wav", "start": $anna,
      "keyframes": [ { "time": 0, "azimuth": 60, "distance": 2 } ] },
    { "name": "Ben (front, 4 m, reverb)", "file": "ben.wav", "start": $ben,
      "keyframes": [ { "time": 0, "azimuth": 0, "distance": 4, "reverb": true, "reverb_gain": 0.5 } ] },
    { "name": "Carla (60° right)", "file": "carla.wav", "start": $carla,
      "keyframes": [ { "time": 0, "azimuth": 300, "distance": 2 } ] },
    { "name": "Dev (walking behind)", "file": "dev.wav", "start": $dev,
      "keyframes": [ { "time": 0, "azimuth": 110, "distance": 2.5 },
                     { "time": $dev_again, "azimuth": 120 },
                     { "time": $end, "azimuth": 250 } ] }
  ]
}
JSON

# Names relative to the output's parent keep the log short (out/demo.wav).
cd "$out/.."
here="$(basename "$out")"
"$render" --scene "$here/demo/conference.json" -o "$here/demo.wav" --plot "$here/demo.png"
echo "demo: listen to $here/demo.wav on headphones; its picture is $here/demo.png"
# The tool is on no PATH: the next render is the user's own.
shown="$render"
[[ "$render" == "$root"/* ]] && shown="${render#"$root"/}"
echo "demo: velto-render is $shown (on no PATH; make install puts it in PREFIX/bin)"
