#!/usr/bin/env bash
# usage: check_linker_options.sh SOURCE_DIR BUILD_DIR
# The ELF linkers' --exclude-libs and --no-undefined reach the module's link
# only where the linker takes them. BUILD_DIR, configured with this
# machine's GNU ld, links the module with both; a fresh build folder whose
# linker refuses them as an unknown option (as Apple's ld64 and others do:
# here GNU ld behind a wrapper that says so, found first through gcc's -B)
# configures the module's link without them (configure only: its own checks
# link through the wrapper).
set -euo pipefail
src="$1" build="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-linker.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

link_line() {  # <build dir>: the module's link command, as the build runs it
  cat "$1/src/host/CMakeFiles/velto_spatial_audio_extension.dir/link.txt"
}

line="$(link_line "$build")"
for option in --exclude-libs,ALL --no-undefined; do
  [[ "$line" == *"$option"* ]] || fail "this machine's linker takes $option, but the module is linked without it: $line"
done

mkdir -p "$scratch/ld"
real_ld="$(command -v ld)"
cat >"$scratch/ld/ld" <<WRAPPER
#!/bin/sh
for a in "\$@"; do
  case "\$a" in --exclude-libs*|--no-undefined) echo "ld: unknown option: \$a" >&2; exit 1 ;; esac
done
exec "$real_ld" "\$@"
WRAPPER
chmod +x "$scratch/ld/ld"
flags="-B$scratch/ld/"
parts=()
for part in LV2 GSTREAMER WEB RENDER TESTS BENCH PYTHON; do parts+=(-DVELTO_BUILD_$part=OFF); done
if ! cmake -S "$src" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release "${parts[@]}" \
     -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
     >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  fail "configure failed with a linker that refuses both"
else
  line="$(link_line "$scratch/build")"
  [[ "$line" == *"-B$scratch/ld/"* ]] || fail "the module's link does not go through the refusing linker: $line"
  for option in --exclude-libs --no-undefined; do
    [[ "$line" != *"$option"* ]] || fail "a linker that refuses $option is given it: $line"
  done
fi

((failures == 0)) && echo "ok: the linker options reach the module where the linker takes them, and only there"
exit $((failures > 0))
