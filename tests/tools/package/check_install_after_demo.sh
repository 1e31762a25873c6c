#!/usr/bin/env bash
# usage: check_install_after_demo.sh SOURCE_DIR README
# A new user's order: a fresh build tree in which only what `make demo`
# builds is built (the Makefile's DEMO_TARGETS), then the README's install
# lines, as they stand, into a fresh prefix. Everything the install rules
# name must be in place, the LV2 bundle among them, with the licence and the
# third-party terms where pkg-config and the CMake package point, and those
# terms must name every library the installed binaries load.
set -euo pipefail
src="$1" readme="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-install-after-demo.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
build="$scratch/checkout/build"
export VELTO_PREFIX="$scratch/prefix"
unset LD_LIBRARY_PATH PKG_CONFIG_PATH VELTO_MODULE LV2_PATH

demo_targets="$(sed -n 's/^DEMO_TARGETS *= *//p' "$src/Makefile")"
[[ -n "$demo_targets" ]] || { echo "FAIL: no DEMO_TARGETS in the Makefile"; exit 1; }
awk -v dir="$scratch" -f "$(dirname "${BASH_SOURCE[0]}")/../../support/readme_blocks.awk" "$readme"
[[ -s "$scratch/run-install.sh" ]] || { echo "FAIL: the README has no '<!-- run: install -->' block"; exit 1; }

# Tests and benchmarks off: they are not installed, and only slow this down.
cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELTO_BUILD_TESTS=OFF \
      -DVELTO_BUILD_BENCH=OFF >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log"; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" -j 4 --target $demo_targets >"$scratch/demo-build.log" 2>&1 \
  || { tail -n 40 "$scratch/demo-build.log"; exit 1; }
echo "built what make demo builds: $demo_targets"

(cd "$scratch/checkout" && bash -euo pipefail "$scratch/run-install.sh") >"$scratch/install.log" 2>&1 \
  || { tail -n 40 "$scratch/install.log"; echo "FAIL: the README's install lines failed after make demo"; exit 1; }
missing=0
while read -r f; do
  [[ -e "$f" ]] || { echo "not installed: $f"; missing=1; }
done <"$build/install_manifest.txt"
((missing == 0)) || exit 1
for f in lib/lv2/velto-spatial.lv2/velto-spatial.so lib/lv2/velto-spatial.lv2/manifest.ttl \
         share/man/man1/velto-render.1 bin/velto-render share/doc/velto-spatial-audio/LICENSE; do
  [[ -s "$VELTO_PREFIX/$f" ]] || { echo "FAIL: not installed: $f"; exit 1; }
done
echo "installed $(wc -l <"$build/install_manifest.txt") files"

# The documents, where the package metadata points.
export PKG_CONFIG_PATH="$(dirname "$(find "$VELTO_PREFIX" -name velto-spatial-audio.pc)")"
for variable in license third_party; do
  doc="$(pkg-config --variable=$variable velto-spatial-audio)"
  [[ -s "$doc" ]] || { echo "FAIL: pkg-config's $variable is not a file: '$doc'"; exit 1; }
done
grep -q '^MIT License$' "$(pkg-config --variable=license velto-spatial-audio)" || { echo "FAIL: LICENSE is not MIT"; exit 1; }
mkdir "$scratch/consumer"
cat >"$scratch/consumer/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(consumer NONE)
find_package(VeltoSpatialAudio REQUIRED)
foreach(doc VeltoSpatialAudio_LICENSE VeltoSpatialAudio_THIRD_PARTY)
  if(NOT EXISTS "${${doc}}")
    message(FATAL_ERROR "${doc} is not a file: '${${doc}}'")
  endif()
endforeach()
CMAKE
cmake -S "$scratch/consumer" -B "$scratch/consumer/build" -DCMAKE_PREFIX_PATH="$VELTO_PREFIX" >"$scratch/consumer.log" 2>&1 \
  || { cat "$scratch/consumer.log"; exit 1; }

# THIRD_PARTY.md names every library an installed binary loads, as ldd
# resolves them on this system.
third_party="$(pkg-config --variable=third_party velto-spatial-audio)"
unnamed=0 checked=0
while read -r binary; do
  [[ "$(head -c 4 "$binary" | tr -d '\0')" == $'\x7fELF' ]] || continue
  checked=$((checked + 1))
  for soname in $(ldd "$binary" | awk '$1 !~ /^linux-vdso/ { n = split($1, p, "/"); print p[n] }'); do
    grep -qF "\`$soname\`" "$third_party" || { echo "THIRD_PARTY.md does not name $soname (loaded by ${binary#"$VELTO_PREFIX"/})"; unnamed=1; }
  done
done < <(find "$VELTO_PREFIX/bin" "$VELTO_PREFIX/lib" -type f \( -perm -u+x -o -name '*.so*' \))
((unnamed == 0 && checked >= 4)) || { echo "FAIL: $checked binaries checked"; exit 1; }
echo "THIRD_PARTY.md names every library the $checked installed binaries load"

# The installed bundle, found by a host on the prefix's LV2 folder.
LV2_PATH="$VELTO_PREFIX/lib/lv2" lv2info urn:velto:lv2:spatial | grep -q '^	Name: *Velto spatial talker$' \
  || { echo "FAIL: lv2info does not find the installed bundle"; exit 1; }
echo "package: installed after make demo; licence and third-party terms found; LV2 bundle found by lv2info"
