#!/usr/bin/env bash
# Builds the browser page into out/web/: the engine compiled to WebAssembly
# (build-web/), the demo's voices, the page's files; and, for the browser
# tests, the native reference rendering in build-web/.
#   web/build.sh [native-build-dir]     (the native build must be configured)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="${1:-build}"
[[ "$native" = /* ]] || native="$root/$native"
web_build="${VELTO_WEB_BUILD:-$root/build-web}"
out="$root/out/web"
jobs="${JOBS:-$(nproc)}"
started=$SECONDS
# What configure left out, it said why when it ran.
if ! grep -qx 'VELTO_WITH_WEB:INTERNAL=ON' "$native/CMakeCache.txt" 2>/dev/null; then
  echo "web: ${native#"$root"/} has no page's native half (configure's line on it says what is missing)" >&2
  exit 1
fi
if ! command -v emcmake >/dev/null; then
  echo "web: no emcmake to build the page with (Debian package emscripten)" >&2
  exit 1
fi
mkdir -p "$web_build"
log="$web_build/build.log"
: >"$log"

# Each step's output goes to the log, which is shown only when a step fails.
quietly() {
  "$@" >>"$log" 2>&1 && return
  tail -n 40 "$log" >&2
  echo "web: the build failed; the whole log is ${log#"$root"/}" >&2
  exit 1
}

# emscripten 3.1.6 needs Debian's node modules (acorn) under a newer Node; its
# system libraries are built once into the build tree's cache (a few minutes)
# instead of the distribution's frozen one.
export NODE_PATH=/usr/share/nodejs
export EM_CACHE="$web_build/em-cache" EM_FROZEN_CACHE="" EMCC_CORES="$jobs"
if [[ -d "$EM_CACHE/sysroot/lib" ]]; then
  echo "web: building the page"
else
  echo "web: building the page (the first build compiles emscripten's libraries: a few minutes)"
fi

# The native half: the table generators (through the engine), the reference
# renderer, the page's controls.json and the manifest of the engine's sources.
quietly cmake --build "$native" -j "$jobs" --target velto_web_reference

# libmysofa and zlib for the HRIR builder's module, from Debian's sources.
quietly bash "$root/scripts/web_deps.sh" "$web_build/deps"
quietly emcmake cmake -S "$root/web/wasm" -B "$web_build/wasm" \
  -DVELTO_ENGINE_MANIFEST="$native/web/engine_manifest.cmake" -DVELTO_WEB_DEPS="$web_build/deps"
quietly cmake --build "$web_build/wasm" -j "$jobs"

mkdir -p "$out/voices"
cp "$root"/web/page/* "$out/"
# The controls the page lays out, as the native build wrote them from the host half's table.
cp "$(sed -n 's/^set(VELTO_WEB_CONTROLS "\(.*\)")$/\1/p' "$native/web/engine_manifest.cmake")" "$out/controls.json"
cp "$web_build/wasm/velto_engine.wasm" "$web_build/wasm/velto_engine_scalar.wasm" \
  "$web_build/wasm/velto_hrir_builder.wasm" "$web_build/wasm/velto_hrir_builder_scalar.wasm" "$out/"
source "$root/scripts/demo_voices.sh"
for name in "${demo_talkers[@]}"; do
  wav="$out/voices/$name.wav"
  [[ -s "$wav" && "$wav" -nt "$root/scripts/demo_voices.sh" ]] && continue
  text_var="text_$name" second_var="text_${name}_second"
  quietly speak "$name" "$wav" "${!text_var}${!second_var:+ <break time=\"800ms\"/> ${!second_var}}"
done

reference="$(sed -n 's/^set(VELTO_REFERENCE_RENDERER "\(.*\)")$/\1/p' "$native/web/engine_manifest.cmake")"
quietly "$reference" "$root/tests/web/reference_scenario.json" "$web_build/reference.bin"
echo "web: page built into ${out#"$root"/} in $((SECONDS - started)) s"
