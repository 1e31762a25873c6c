#!/usr/bin/env bash
# usage: check_readme_host.sh BUILD_DIR README EXAMPLES_DIR
# The README's host section, taken as a reader takes it: installs BUILD_DIR
# into a fresh prefix, extracts host.c and CMakeLists.txt (each fenced block
# after a "<!-- file: NAME" line) and the build-and-run lines (after
# "<!-- run: KIND -->"), and runs those lines as they stand, once through
# pkg-config and once through CMake. Each program must build warning-free
# with -Werror and find and drive the module with nothing but its run-time
# path: no LD_LIBRARY_PATH, no path on its command line. The C++ example
# goes the same two ways, and the README's host.c is built as C++ too.
set -euo pipefail
build="$1" readme="$2" examples="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-readme.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export VELTO_PREFIX="$scratch/prefix"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH VELTO_MODULE
source "$(dirname "${BASH_SOURCE[0]}")/../../support/cross_tools.sh"
velto_cross_tools "$scratch"
cmake --install "$build" --prefix "$VELTO_PREFIX" >/dev/null

mkdir "$scratch/readme"
awk -v dir="$scratch/readme" -f "$(dirname "${BASH_SOURCE[0]}")/../../support/readme_blocks.awk" "$readme"
for f in host.c CMakeLists.txt run-pkg-config.sh run-cmake.sh; do
  [[ -s "$scratch/readme/$f" ]] || { echo "FAIL: the README has no $f block"; exit 1; }
done

expect() {  # name, command...: runs the command; it must succeed and print $expected
  local name="$1" out
  shift
  if ! out="$("$@" 2>&1)"; then
    echo "FAIL: $name:"; echo "$out"; exit 1
  fi
  grep -q "$expected" <<<"$out" || { echo "FAIL: $name printed:"; echo "$out"; exit 1; }
  echo "ok: $name: $(tail -n 1 <<<"$out")"
}

in_copy() {  # folder, files..., --, script: runs script in a folder holding copies of the files
  local dir="$scratch/$1"
  shift
  mkdir -p "$dir"
  while [[ "$1" != "--" ]]; do cp "$1" "$dir/"; shift; done
  shift
  (cd "$dir" && bash -euo pipefail "$@")
}

# The README's lines, as they stand.
expected="rendered 10 blocks; the left ear is louder"
expect "README host.c through pkg-config" \
  in_copy pc "$scratch/readme/host.c" -- "$scratch/readme/run-pkg-config.sh"
expect "README host.c through CMake" \
  in_copy cm "$scratch/readme/host.c" "$scratch/readme/CMakeLists.txt" -- "$scratch/readme/run-cmake.sh"

# The same host.c is C++ as well.
cat > "$scratch/pc-cxx.sh" <<'SH'
export PKG_CONFIG_PATH="$VELTO_PREFIX/lib/pkgconfig"
c++ -std=c++20 -Wall -Wextra -Werror -x c++ host.c -o host \
   "-DVELTO_MODULE_PATH=\"$(pkg-config --variable=module velto-spatial-audio)\"" \
   $(pkg-config --cflags --libs velto-spatial-audio) \
   -Wl,-rpath,"$(pkg-config --variable=libdir velto-spatial-audio)"
./host
SH
expect "README host.c as C++ through pkg-config" in_copy pc-cxx "$scratch/readme/host.c" -- "$scratch/pc-cxx.sh"

# The C++ example, through pkg-config and through CMake.
expected="head tracking: talker at 90 deg"
cat > "$scratch/pc-example.sh" <<'SH'
export PKG_CONFIG_PATH="$VELTO_PREFIX/lib/pkgconfig"
c++ -std=c++20 -Wall -Wextra -Werror head_tracking_host.cpp -o head_tracking_host \
   "-DVELTO_MODULE_PATH=\"$(pkg-config --variable=module velto-spatial-audio)\"" \
   $(pkg-config --cflags --libs velto-spatial-audio) \
   -Wl,-rpath,"$(pkg-config --variable=libdir velto-spatial-audio)"
./head_tracking_host
SH
expect "head_tracking_host.cpp through pkg-config" \
  in_copy pc-example "$examples/head_tracking_host.cpp" -- "$scratch/pc-example.sh"
sed -e 's/LANGUAGES C)/LANGUAGES CXX)/' -e 's/host\.c/head_tracking_host.cpp/' \
    -e 's/C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF/CXX_STANDARD 20 CXX_STANDARD_REQUIRED ON/' \
    "$scratch/readme/CMakeLists.txt" > "$scratch/CMakeLists.txt"
for line in "LANGUAGES CXX)" "head_tracking_host.cpp" "CXX_STANDARD 20"; do
  grep -qF "$line" "$scratch/CMakeLists.txt" || { echo "FAIL: the README's CMakeLists.txt changed shape"; exit 1; }
done
expect "head_tracking_host.cpp through CMake" \
  in_copy cm-example "$examples/head_tracking_host.cpp" "$scratch/CMakeLists.txt" -- "$scratch/readme/run-cmake.sh"
