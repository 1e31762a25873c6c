#!/usr/bin/env bash
# The C sources the page's HRIR builder compiles to WebAssembly with the
# engine's own table procedure: libmysofa (the SOFA reader the native builder
# links) and the zlib it inflates HDF5 chunks with, unpacked from Debian's own
# source packages (apt-get source) into PREFIX/NAME. web/wasm compiles them
# itself, so no build system of theirs runs under emscripten. A package is
# unpacked again only when its Debian version or this recipe changes.
#   web_deps.sh PREFIX
set -euo pipefail
prefix="$1"
recipe="$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)"
mkdir -p "$prefix"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$here/apt_sources.sh"


# unpack NAME: the newest Debian source of NAME into PREFIX/NAME, unless the
# stamp there says this version was unpacked by this recipe. The version
# asked for is the one of the installed binary package the native build links
# (its source is what the native builder runs), else the newest.
unpack() {
  local name="$1" binary="$2" version stamp="$prefix/$1.stamp"
  version="$(dpkg-query -W -f '${source:Version}\n' "$binary" 2>/dev/null | head -n1 || true)"
  if [[ -n "$version" && -f "$stamp" && "$(cat "$stamp")" == "$version $recipe" && -d "$prefix/$name" ]]; then
    return
  fi
  apt_private "$work" web-deps
  if [[ -z "$version" ]]; then
    version="$(apt-cache "${apt_options[@]}" showsrc "$name" | sed -n 's/^Version: //p' | sort -V | tail -n1)"
  fi
  [[ -n "$version" ]] || { echo "web-deps: no source package $name" >&2; exit 1; }
  echo "web-deps: unpacking $name $version"
  mkdir -p "$work/src/$name"
  (cd "$work/src/$name" && apt-get "${apt_options[@]}" source -qq "$name=$version" >/dev/null 2>&1) ||
    { echo "web-deps: apt-get source $name=$version failed" >&2; exit 1; }
  local dir
  dir="$(find "$work/src/$name" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  rm -rf "${prefix:?}/$name"
  mv "$dir" "$prefix/$name"
  echo "$version $recipe" >"$stamp"
}

unpack zlib zlib1g
unpack libmysofa libmysofa1
