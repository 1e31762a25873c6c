#!/usr/bin/env bash
# usage: configure.sh BUILD_DIR [CMAKE_OPTION...]
# Configures BUILD_DIR (RelWithDebInfo unless an option says otherwise) with
# CMake's progress in BUILD_DIR/configure.log. What configure says to the
# user reaches the terminal: each part it leaves out with what is missing and
# the Debian package that brings it ("velto: ... not built: ..."), warnings
# and errors. When configure fails, the end of the log comes first, with
# pkg-config's own words on what it did not find. V=1 shows everything.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$1"
shift
mkdir -p "$build"
log="$build/configure.log"
command=(cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@")

if [[ "${V:-0}" != 0 && -n "${V:-}" ]]; then
  "${command[@]}" 2>&1 | tee "$log"
  exit "${PIPESTATUS[0]}"
fi
messages="$(mktemp)"
trap 'rm -f "$messages"' EXIT
"${command[@]}" >"$log" 2>"$messages"
status=$?
if ((status != 0)); then
  echo "configure: failed; the end of $log:" >&2
  tail -n 15 "$log" >&2
fi
cat "$messages" >&2
cat "$messages" >>"$log"
exit "$status"
