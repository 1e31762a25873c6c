#!/usr/bin/env bash
# make cross-windows: builds the module and libvelto-core as DLLs (with its
# import library), velto-render.exe and the test suite for 64-bit Windows
# with Debian's mingw-w64 toolchain, against libraries built from Debian's
# source packages into a cached prefix (windows_deps.sh), and runs the suite
# under wine64. The Linux build beside it (BUILD, default build) gives the
# output the Windows host must match bit for bit. Installs what is missing
# first.
# usage: cross_windows.sh [BUILD_DIR]   (JOBS: parallel jobs; BUILD: the
#        Linux build; VELTO_WINDOWS_DEPS: the libraries' prefix)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build-windows}"
linux_build="$(realpath -m "${BUILD:-$root/build}")"
jobs="${JOBS:-$(nproc)}"
deps="${VELTO_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/velto/mingw-w64-deps}"

bash "$here/setup.sh" "$here/packages-windows.txt"
start=$(date +%s)
JOBS="$jobs" bash "$here/windows_deps.sh" "$deps"
deps_built=$(date +%s)

# The Linux host, renderer and module the Windows ones are compared with.
if [[ ! -f "$linux_build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$linux_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$linux_build" -j "$jobs" --target same_bits_host velto-render velto_spatial_audio_extension velto-core >/dev/null

cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" \
      -DVELTO_WINDOWS_DEPS="$deps" -DVELTO_LINUX_BUILD_DIR="$linux_build" \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "cross-windows: libraries in $((deps_built - start)) s, built in $((built - deps_built)) s; running the suite under wine64"
status=0
# A test that hangs under wine fails in 5 minutes instead of ctest's 25.
(cd "$build" && ctest --output-on-failure --timeout 300 -j "$jobs") || status=$?
echo "cross-windows: suite ran in $(($(date +%s) - built)) s under wine64"
exit "$status"
