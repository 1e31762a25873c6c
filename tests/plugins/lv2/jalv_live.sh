#!/usr/bin/env bash
# The plug-in live in jalv on a JACK server with the dummy driver (no sound
# card): a probe client plays a talker into it and captures both ears for a
# few seconds while every control moves through jalv's console, fifty times
# a second. Passes when jalv stays up, the probe heard finite, non-silent
# output, JACK reported no xrun, and JACK knows the plug-in's latency.
# With a third argument, a sample rate the plug-in does not run at, the
# server runs at that rate instead and jalv must refuse to start with the
# plug-in's message in its log. With "presets", jalv's console lists the
# bundle's presets and loads each, and its controls must take the preset's
# values.
# Usage: jalv_live.sh PROBE LV2_PATH [REFUSED_RATE | presets]
set -euo pipefail
probe="$1"
export LV2_PATH="$2"
mode="${3:-}"
refused_rate=""
[[ "$mode" =~ ^[0-9]+$ ]] && refused_rate="$mode"
# One server name per test, so the live, the refusal and the presets tests may
# run side by side.
export JACK_DEFAULT_SERVER="velto-lv2-test${mode:+-$mode}"
seconds=4
source "$(dirname "${BASH_SOURCE[0]}")/jack_server.sh"
start_jack "${refused_rate:-48000}"

if [[ -n "$refused_rate" ]]; then
  status=0
  jalv -x -n velto-talker urn:velto:lv2:spatial </dev/null >"$work/jalv.log" 2>&1 || status=$?
  cat "$work/jalv.log"
  expected="velto-spatial: sample rate $refused_rate Hz is not supported; run the host at 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000, 176400 or 192000 Hz"
  (( status != 0 )) || { echo "jalv started the plug-in at $refused_rate Hz"; exit 1; }
  grep -qF "$expected" "$work/jalv.log" || { echo "no refusal in jalv's log"; exit 1; }
  exit 0
fi

if [[ "$mode" == presets ]]; then
  # Each preset's URI, label and the controls it sets, as presets.ttl has them.
  presets=(
    "preset-left|Talker on the left|azimuth = 90.0 distance = 1.5 mask_angle = 180.0 reverb = 0.0 blur = 0.0"
    "preset-behind|Talker behind|azimuth = 180.0 distance = 1.5 mask_angle = 180.0 reverb = 0.0 blur = 0.0"
    "preset-background|Background voice|azimuth = 45.0 distance = 3.0 mask_angle = 90.0 reverb = 0.0 blur = 1.0"
    "preset-far-in-the-room|Far talker in the room|azimuth = 300.0 distance = 6.0 reverb_gain = 0.7 reverb = 1.0 blur = 0.0"
  )
  {
    echo presets
    for p in "${presets[@]}"; do
      echo "preset urn:velto:lv2:spatial#${p%%|*}"
      echo controls
    done
  } >"$work/console"
  status=0
  jalv -x -n velto-presets urn:velto:lv2:spatial <"$work/console" >"$work/jalv.log" 2>&1 || status=$?
  (( status == 0 )) || { cat "$work/jalv.log"; echo "jalv failed"; exit 1; }
  # The console answers each command after a "> " prompt: split at the prompts.
  awk '/^> /{ ++n; sub(/^> /, "") } { print > (dir "/answer-" n) }' dir="$work" "$work/jalv.log"
  listed="$(cat "$work/answer-1")"
  echo "jalv's presets:"; echo "$listed"
  (( $(grep -c . <<<"$listed") == ${#presets[@]} )) || { echo "jalv lists other presets"; exit 1; }
  answer=2
  for p in "${presets[@]}"; do
    IFS='|' read -r name label controls <<<"$p"
    grep -qxF "urn:velto:lv2:spatial#$name ($label)" <<<"$listed" || { echo "not listed: $name ($label)"; exit 1; }
    shown="$(cat "$work/answer-$((answer + 1))")"
    read -ra words <<<"$controls"
    for ((i = 0; i < ${#words[@]}; i += 3)); do
      symbol="${words[i]}" value="${words[i + 2]}"
      actual="$(sed -n "s/^$symbol = //p" <<<"$shown")"
      awk -v a="$actual" -v e="$value" 'BEGIN { exit !(a != "" && a - e < 1e-6 && e - a < 1e-6) }' \
        || { echo "$label: $symbol = '$actual', the preset says $value"; echo "$shown"; exit 1; }
    done
    echo "ok: $label"
    answer=$((answer + 2))
  done
  exit 0
fi

# The console's commands, a control change every 20 ms for the whole run.
controls() {
  local i
  for ((i = 0; i < seconds * 50 + 250; ++i)); do
    echo "set azimuth $(( (i * 7) % 360 ))"
    echo "set listener_yaw $(( (i * 3) % 360 - 180 ))"
    echo "set elevation $(( (i % 13) * 10 - 60 ))"
    echo "set distance $(( 1 + i % 9 ))"
    echo "set mask_angle $(( (i * 11) % 181 ))"
    echo "set reverb_gain 0.$(( i % 10 ))"
    echo "set reverb $(( (i / 25) % 2 ))"
    echo "set blur $(( (i / 40) % 2 ))"
    echo "set air_absorption $(( (i / 30) % 2 ))"
    sleep 0.02
  done
}
# Through a FIFO rather than a pipeline, so that the feeder has a pid of its
# own to stop.
mkfifo "$work/console"
jalv -x -n velto-talker urn:velto:lv2:spatial <"$work/console" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
controls >"$work/console" &
pids+=($!)
for _ in $(seq 100); do
  jack_lsp 2>/dev/null | grep -q '^velto-talker:out_right$' && break
  kill -0 "$jalv_pid" 2>/dev/null || break
  sleep 0.1
done

"$probe" "$seconds" velto-talker:in velto-talker:out_left velto-talker:out_right >"$work/probe.out" &
probe_pid=$!
# jalv hands the latency port's value to JACK: the ears' ports are 1056
# frames (the engine's 576 and the block adapter's 480) behind the talker
# the probe plays, which adds none of its own.
sleep 1
jack_lsp -l velto-talker:out_left >"$work/latency.txt" 2>&1 || true
status=0
wait "$probe_pid" || status=$?
result="$(cat "$work/probe.out")"
echo "probe: $result"
echo "JACK: $(tr '\n\t' '  ' <"$work/latency.txt")"
grep -q 'playback latency = \[ 1056 1056 \]' "$work/latency.txt" || { echo "JACK does not see the plug-in's 1056 frames"; exit 1; }
if ! kill -0 "$jalv_pid" 2>/dev/null; then
  echo "jalv exited during the run:"
  tail -20 "$work/jalv.log"
  exit 1
fi
[[ $status -eq 0 ]] || { tail -20 "$work/jalv.log"; exit 1; }
frames="$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' <<<"$result")"
xruns="$(sed -n 's/.*xruns=\([0-9]*\).*/\1/p' <<<"$result")"
# The dummy driver keeps wall-clock time: at least half the run's frames.
(( frames >= seconds * 24000 )) || { echo "only $frames frames in ${seconds} s"; exit 1; }
(( xruns == 0 )) || { echo "$xruns xruns"; grep -i xrun "$work/jackd.log" | head; exit 1; }
echo "jalv ran ${seconds} s on JACK's dummy driver with every control moving"
