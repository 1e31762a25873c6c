# Sourced by the jalv tests: a JACK server with the dummy driver (no sound
# card) of the caller's JACK_DEFAULT_SERVER, a scratch folder `work`, and
# `pids`, every process the test starts, stopped newest first when the
# script exits (the console feeder and jalv before the server they use).
# A fixed server name per test: JACK reclaims a dead server's registry entry
# only for a new server of the same name, and its registry holds eight.
export JACK_NO_AUDIO_RESERVATION=1
work="$(mktemp -d)"
pids=()
# Stops each process in turn, and never waits on one for long: a JACK client
# or server that hangs in its shutdown on a loaded machine gets a few seconds
# and then SIGKILL, so the test ends instead of running into ctest's timeout.
stop() {
  local pid i
  for pid in "$@"; do
    kill "$pid" 2>/dev/null || continue
    for ((i = 0; i < 50; ++i)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do stop "${pids[i]}"; done
  rm -rf "$work"
}
trap cleanup EXIT

# start_jack RATE: 1000-frame periods (20.8 ms at 48 kHz, room for a loaded
# machine without real-time scheduling): the plug-in's 480-frame blocks
# straddle JACK's periods.
start_jack() {
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r "$1" -p 1000 >"$work/jackd.log" 2>&1 &
  pids+=($!)
  jack_wait -w -t 10 >/dev/null || { cat "$work/jackd.log"; echo "jackd did not start"; exit 1; }
}
