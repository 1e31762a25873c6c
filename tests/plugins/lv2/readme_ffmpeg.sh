#!/usr/bin/env bash
# The README's LV2 lines, as a new user runs them from the checkout: the
# bundle made visible on lilv's default path (HOME is a fresh folder here),
# where lv2info still knows the plug-in's class from the system's LV2
# vocabularies, then ffmpeg's lv2 filter, with the README's escaping,
# putting white noise on the listener's left: the left ear 12 to 16 dB louder
# (the engine's table at 90 degrees gives about 14.5 dB).
# Usage: readme_ffmpeg.sh BUILD_DIR README
set -euo pipefail
build="$1" readme="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-lv2-readme.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
unset LV2_PATH
mkdir -p "$HOME" "$scratch/checkout"
ln -s "$build" "$scratch/checkout/build"

awk -v dir="$scratch" -f "$(dirname "${BASH_SOURCE[0]}")/../../support/readme_blocks.awk" "$readme"
for block in lv2-home ffmpeg; do
  [[ -s "$scratch/run-$block.sh" ]] || { echo "FAIL: the README has no '<!-- run: $block -->' block"; exit 1; }
done

cd "$scratch/checkout"
bash -euo pipefail "$scratch/run-lv2-home.sh"
info="$(lv2info urn:velto:lv2:spatial)"
grep -q '^	Class: *Spatial Plugin$' <<<"$info" \
  || { echo "FAIL: lv2info does not see the plug-in as a Spatial Plugin:"; echo "$info" | head -8; exit 1; }
echo "ok: lv2info finds the plug-in on the default path, class Spatial Plugin"

# The README's talker: two seconds of white noise at 48 kHz.
sox -n -r 48000 -c 1 -b 16 talker.wav synth 2 whitenoise vol 0.3
out="$(sed -n 's/.* \([^ ]*\.wav\)$/\1/p' "$scratch/run-ffmpeg.sh" | tail -n 1)"
[[ -n "$out" ]] || { echo "FAIL: no output file on the README's ffmpeg line"; exit 1; }
bash -euo pipefail "$scratch/run-ffmpeg.sh" </dev/null
[[ "$(soxi -c "$out")" == 2 && "$(soxi -r "$out")" == 48000 ]] || { echo "FAIL: $out is not stereo at 48 kHz"; soxi "$out"; exit 1; }
# The plug-in's floats as they are: ffmpeg's 16-bit default would round them.
[[ "$(soxi -e "$out")" == "Floating Point PCM" && "$(soxi -b "$out")" == 32 ]] \
  || { echo "FAIL: $out is not 32-bit float"; soxi "$out"; exit 1; }
rms() { sox "$out" -n remix "$1" stat 2>&1 | sed -n 's/^RMS *amplitude: *//p'; }
left="$(rms 1)" right="$(rms 2)"
ild="$(awk -v l="$left" -v r="$right" 'BEGIN { printf "%.2f", 20 * log(l / r) / log(10) }')"
echo "ffmpeg's lv2 filter at azimuth 90: left RMS $left, right RMS $right, ILD $ild dB"
awk -v d="$ild" 'BEGIN { exit !(d >= 12 && d <= 16) }' || { echo "FAIL: ILD outside 12 to 16 dB"; exit 1; }
