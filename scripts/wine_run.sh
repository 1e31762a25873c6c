#!/usr/bin/env bash
# Runs a Windows program under wine64 as the Windows build's tests and table
# generators do (the cross build's CMAKE_CROSSCOMPILING_EMULATOR): wine's
# own diagnostics off, its prefix under the user's cache, no prompt to
# install Mono or Gecko. The first run creates the prefix, under a lock:
# two wines creating one prefix at once fail.
#   wine_run.sh PROGRAM.exe ARGS...
set -euo pipefail
wine="${VELTO_WINE:-/usr/lib/wine/wine64}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/velto/wine}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "$(dirname "$wine")/wineserver" -w || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$wine" "$@"
