#!/usr/bin/env bash
# usage: check_clean.sh SOURCE_DIR
# make clean in a scratch checkout (the repository's Makefile, clean script
# and .gitignore) holding every build folder the repository's scripts make,
# and what must survive: a build-* folder git tracks, a build-* symlink to a
# folder elsewhere, the demo's output, and a BUILD= folder elsewhere that is
# no build of this checkout. A BUILD= folder elsewhere that is goes too.
set -euo pipefail
src="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-clean.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

repo="$scratch/checkout"
mkdir -p "$repo/scripts" "$scratch/elsewhere" "$scratch/other-build" "$scratch/own-build"
cp "$src/Makefile" "$src/.gitignore" "$repo/"
cp "$src/scripts/clean.sh" "$repo/scripts/"
git -C "$repo" init -q
mkdir -p "$repo/build-tracked"
echo kept >"$repo/build-tracked/notes.txt"
git -C "$repo" add -f build-tracked/notes.txt

folders=(build build-asan build-tsan build-fuzz build-web build-aarch64 build-windows build-armhf)
for dir in "${folders[@]}"; do
  mkdir -p "$repo/$dir/sub"
  echo built >"$repo/$dir/sub/object.o"
done
mkdir -p "$repo/out/web" "$repo/out/demo"
echo page >"$repo/out/web/index.html"
echo wav >"$repo/out/demo.wav"
echo kept >"$scratch/elsewhere/precious.txt"
ln -s "$scratch/elsewhere" "$repo/build-link"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=/somewhere/else" >"$scratch/other-build/CMakeCache.txt"
echo "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" >"$scratch/own-build/CMakeCache.txt"

make -s -C "$repo" clean >"$scratch/clean.log" 2>&1 || fail "make clean failed: $(cat "$scratch/clean.log")"
for dir in "${folders[@]}" out/web; do
  [[ ! -e "$repo/$dir" ]] || fail "$dir is still there"
done
[[ -f "$repo/build-tracked/notes.txt" ]] || fail "the tracked build-tracked/ was removed"
[[ -L "$repo/build-link" && -f "$scratch/elsewhere/precious.txt" ]] || fail "the symlink build-link or its target was removed"
[[ -f "$repo/out/demo.wav" && -d "$repo/out/demo" ]] || fail "the demo's output was removed"

make -s -C "$repo" clean BUILD="$scratch/other-build" >"$scratch/other.log" 2>&1 || fail "make clean BUILD=other failed"
[[ -f "$scratch/other-build/CMakeCache.txt" ]] || fail "a build folder of another checkout was removed"
grep -q 'left alone' "$scratch/other.log" || fail "make clean did not say it left $scratch/other-build alone"
make -s -C "$repo" clean BUILD="$scratch/own-build" >/dev/null 2>&1 || fail "make clean BUILD=own failed"
[[ ! -e "$scratch/own-build" ]] || fail "BUILD=$scratch/own-build, a build of this checkout, is still there"

((failures == 0)) || exit 1
echo "make clean: removed ${folders[*]} and out/web; kept what git tracks, a symlink's target and the demo's output"
