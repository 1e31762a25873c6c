#!/usr/bin/env bash
# velto-render built for Windows, run under wine, writes the same files as
# the Linux build's: each scene to a WAV file, a test signal to a file and
# to standard output, byte for byte, and it refuses to write over its input.
#   same_bits_on_windows.sh LINUX_RENDER WINE_RUN WINDOWS_RENDER SCRATCH SCENE.json...
set -euo pipefail
linux="$1" wine_run="$2" windows="$3" scratch="$4"
shift 4
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
status=0
same() {  # name: linux-NAME and windows-NAME must be equal
  if cmp -s "linux-$1" "windows-$1"; then
    echo "ok: $1, $(stat -c %s "linux-$1") bytes"
  else
    echo "FAIL: $1 differs between Linux and Windows"
    status=1
  fi
}
for scene in "$@"; do
  name="$(basename "$scene" .json).wav"
  "$linux" --quiet --scene "$scene" -o "linux-$name"
  "$wine_run" "$windows" --quiet --scene "$scene" -o "windows-$name"
  same "$name"
done
# Names that are not ASCII, on the command line and in the folders.
mkdir -p "Escena ñ"
cp "$1" "Escena ñ/órbita.json"
"$linux" --quiet --scene "Escena ñ/órbita.json" -o "linux-salida ü.wav"
"$wine_run" "$windows" --quiet --scene "Escena ñ/órbita.json" -o "windows-salida ü.wav"
same "salida ü.wav"
signal=(--signal noise --duration 2 --azimuth 75 --distance 4 --reverb 0.4 --quiet)
"$linux" "${signal[@]}" -o - >linux-stdout.wav
"$wine_run" "$windows" "${signal[@]}" -o - >windows-stdout.wav
same stdout.wav
# A file that exists is replaced in one step.
cp linux-stdout.wav windows-replaced.wav
cp linux-stdout.wav linux-replaced.wav
"$wine_run" "$windows" --signal sweep --duration 1 --quiet -o windows-replaced.wav
"$linux" --signal sweep --duration 1 --quiet -o linux-replaced.wav
same replaced.wav
if "$wine_run" "$windows" windows-replaced.wav -o windows-replaced.wav --quiet 2>/dev/null; then
  echo "FAIL: the Windows build wrote over its own input"
  status=1
fi
exit $status
