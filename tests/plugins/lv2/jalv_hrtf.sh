#!/usr/bin/env bash
# The plug-in in jalv on a JACK server with the dummy driver, started from a
# saved state (jalv -l): the probe plays a talker into it for a few seconds
# and writes the ears it captured to EARS_FILE; jalv's output, the plug-in's
# log among it, goes to LOG_FILE. Passes when jalv stayed up for the run.
# Usage: jalv_hrtf.sh PROBE LV2_PATH STATE_DIR EARS_FILE LOG_FILE
set -euo pipefail
probe="$1" state="$3" ears="$4" log="$5"
export LV2_PATH="$2"
# A server of its own, so that this test may run beside the other jalv tests.
export JACK_DEFAULT_SERVER="velto-lv2-hrtf"
seconds=3
source "$(dirname "${BASH_SOURCE[0]}")/jack_server.sh"
start_jack 48000

# jalv's console stays open (a FIFO held by a sleeping writer) for the run.
mkfifo "$work/console"
jalv -x -n velto-hrtf -l "$state" <"$work/console" >"$log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
sleep $((seconds + 30)) >"$work/console" &
pids+=($!)
for _ in $(seq 100); do
  jack_lsp 2>/dev/null | grep -q '^velto-hrtf:out_right$' && break
  kill -0 "$jalv_pid" 2>/dev/null || break
  sleep 0.1
done
status=0
"$probe" "$seconds" velto-hrtf:in velto-hrtf:out_left velto-hrtf:out_right "$ears" || status=$?
kill -0 "$jalv_pid" 2>/dev/null || { echo "jalv exited during the run"; cat "$log"; exit 1; }
exit "$status"
