#!/usr/bin/env bash
# make clean: removes every build folder the repository makes (build, and
# build-asan, build-tsan, build-fuzz, build-web, build-aarch64 and any other
# build-* beside them), the given BUILD_DIR if it is another, and the built
# page in out/web. Only what is surely a build folder goes: a real folder (not
# a symlink to somewhere else) that git ignores and holds nothing git tracks;
# BUILD_DIR must also hold a CMakeCache.txt made from this checkout.
# usage: clean.sh [BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

ours() {  # <folder inside the checkout>
  [[ -d "$1" && ! -L "$1" ]] || return 1
  if git rev-parse --git-dir >/dev/null 2>&1; then
    git check-ignore -q "$1/" || return 1
    [[ -z "$(git ls-files -- "$1" | head -n 1)" ]] || return 1
  fi
}

removed=()
for dir in build build-*; do
  if ours "$dir"; then
    rm -rf -- "$dir"
    removed+=("$dir")
  fi
done

build="${1:-build}"
if [[ -d "$build" && ! -L "$build" ]]; then
  cache="$build/CMakeCache.txt"
  inside=0
  [[ "$(cd "$build" && pwd -P)" == "$(pwd -P)"/* ]] && inside=1
  if [[ -f "$cache" ]] && grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$root" "$cache" \
     && { ((inside == 0)) || ours "$build"; }; then
    rm -rf -- "$build"
    removed+=("$build")
  else
    echo "clean: $build is no build folder of this checkout; left alone" >&2
  fi
fi
if [[ -d out/web ]]; then
  rm -rf -- out/web
  removed+=(out/web)
fi
((${#removed[@]} == 0)) || echo "clean: removed ${removed[*]}"
