#!/usr/bin/env bash
# usage: check_configure_without.sh SOURCE_DIR [COMPILER_LAUNCHER]
# A machine whose GStreamer development files are incomplete (libunwind.pc
# missing, as on a Debian 12 machine where libunwind-14-dev took
# libunwind-dev's place) and which has no LV2 headers: pkg-config here sees
# every module this machine has but libunwind and lv2. Through the Makefile
# (its set-up step left out), a fresh build folder configures, saying in one
# line each that the GStreamer element and the LV2 plug-in are not built,
# with pkg-config's words and the Debian package, and nothing else; what
# `make demo` builds (the Makefile's DEMO_TARGETS) builds, and the tests that
# would need the two are listed as skipped. Then the module alone: with
# libsoxr hidden too and every part but the module off, `all` builds the
# module and libvelto-core, and nothing looks libsoxr up.
set -euo pipefail
src="$1" launcher="${2:-}"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-configure.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# pkg-config's own search path, less the modules this machine is to lack.
hide() {  # <folder> <module>...
  local dir="$1" pc name
  shift
  mkdir -p "$dir"
  IFS=: read -ra search <<<"$(pkg-config --variable pc_path pkg-config)"
  for folder in "${search[@]}"; do
    for pc in "$folder"/*.pc; do
      [[ -e "$pc" ]] || continue
      name="$(basename "$pc" .pc)"
      [[ -e "$dir/$name.pc" || " $* " == *" $name "* ]] || ln -s "$pc" "$dir/$name.pc"
    done
  done
}
options=()
[[ -n "$launcher" ]] && options+=(-DCMAKE_C_COMPILER_LAUNCHER="$launcher" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher")
demo_targets="$(sed -n 's/^DEMO_TARGETS *= *//p' "$src/Makefile")"
[[ -n "$demo_targets" ]] || { echo "FAIL: no DEMO_TARGETS in the Makefile"; exit 1; }

hide "$scratch/pc-front-ends" libunwind lv2
build="$scratch/build"
status=0
PKG_CONFIG_LIBDIR="$scratch/pc-front-ends" make -s -C "$src" -o setup configure BUILD="$build" \
  CMAKE_ARGS="-DVELTO_BUILD_BENCH=OFF ${options[*]}" >"$scratch/configure.txt" 2>&1 || status=$?
cat "$scratch/configure.txt"
((status == 0)) || { echo "FAIL: configure failed without GStreamer's libunwind and LV2"; exit 1; }
gst_line="velto: the GStreamer element not built: Package 'libunwind', required by 'gstreamer-1.0', not found (Debian package libunwind-dev)"
lv2_line="velto: the LV2 plug-in not built: no lv2 (Debian package lv2-dev)"
grep -qxF "$gst_line" "$scratch/configure.txt" || fail "no line: $gst_line"
grep -qxF "$lv2_line" "$scratch/configure.txt" || fail "no line: $lv2_line"
[[ "$(grep -c 'GStreamer' "$scratch/configure.txt")" == 1 && "$(grep -c 'LV2' "$scratch/configure.txt")" == 1 ]] \
  || fail "GStreamer and LV2 are not named on one line each"
grep -v '^velto: ' "$scratch/configure.txt" && fail "configure printed more than its lines on what is left out"
grep -qx 'VELTO_WITH_GSTREAMER:INTERNAL=OFF' "$build/CMakeCache.txt" && grep -qx 'VELTO_WITH_LV2:INTERNAL=OFF' "$build/CMakeCache.txt" \
  || fail "the cache does not record the two parts as left out"
[[ -s "$build/configure.log" ]] || fail "no configure.log in the build folder"

# shellcheck disable=SC2086
PKG_CONFIG_LIBDIR="$scratch/pc-front-ends" cmake --build "$build" -j 2 --target $demo_targets >"$scratch/build.log" 2>&1 \
  || { tail -n 40 "$scratch/build.log"; echo "FAIL: the demo's targets did not build"; exit 1; }
for f in src/host/libvelto_spatial_audio_extension.so core/libvelto-core.so tools/velto-render/velto-render; do
  [[ -e "$build/$f" ]] || fail "not built: $f"
done
"$build/tools/velto-render/velto-render" -q --signal clicks --duration 0.2 -o "$scratch/clicks.wav" \
  || fail "the velto-render built without them does not render"
listed="$(ctest --test-dir "$build" -N -R '^(lv2_plugin_tests|gstreamer_element_tests)$' | sed -n 's/^Total Tests: //p')"
[[ "$listed" == 2 ]] || fail "the tests of the two parts are not listed as skipped ($listed listed)"
echo "ok: configured without GStreamer's libunwind and LV2, and built $demo_targets"

# The module alone.
hide "$scratch/pc-module" libunwind lv2 soxr
build="$scratch/module"
status=0
PKG_CONFIG_LIBDIR="$scratch/pc-module" bash "$src/scripts/configure.sh" "$build" "${options[@]}" \
  -DVELTO_BUILD_LV2=OFF -DVELTO_BUILD_GSTREAMER=OFF -DVELTO_BUILD_WEB=OFF -DVELTO_BUILD_RENDER=OFF \
  -DVELTO_BUILD_TESTS=OFF -DVELTO_BUILD_BENCH=OFF -DVELTO_BUILD_PYTHON=OFF >"$scratch/module-configure.txt" 2>&1 || status=$?
((status == 0)) || { cat "$scratch/module-configure.txt"; echo "FAIL: the module alone does not configure without libsoxr"; exit 1; }
[[ ! -s "$scratch/module-configure.txt" ]] || fail "parts turned off still drew lines: $(cat "$scratch/module-configure.txt")"
PKG_CONFIG_LIBDIR="$scratch/pc-module" cmake --build "$build" -j 2 >"$scratch/module-build.log" 2>&1 \
  || { tail -n 40 "$scratch/module-build.log"; echo "FAIL: the module alone did not build"; exit 1; }
[[ -e "$build/src/host/libvelto_spatial_audio_extension.so" && -e "$build/core/libvelto-core.so" ]] \
  || fail "the module-only build lacks the module or libvelto-core"
grep -q 'soxr' "$build/CMakeCache.txt" && fail "the module-only build looked libsoxr up: $(grep soxr "$build/CMakeCache.txt" | head -n 3)"
[[ ! -e "$build/tools/velto-figures/velto-figures" ]] || fail "the module-only build built velto-figures"

((failures == 0)) || exit 1
echo "ok: the module and libvelto-core alone, without libsoxr"
