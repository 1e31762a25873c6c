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

# A private apt configuration whose source list is the system's own with
# deb-src added, so that apt-get source finds the packages without touching
# the machine's lists (as scripts/windows_deps.sh does).
apt_options=()
apt_private() {
  [[ ${#apt_options[@]} -eq 0 ]] || return 0
  mkdir -p "$work/apt/lists/partial" "$work/apt/parts"
  local listed=0
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -e "$f" ]] || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/parts/$(basename "$f")"
    listed=1
  done
  if [[ -f /etc/apt/sources.list ]]; then
    grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$work/apt/parts/plain.list" || true
    [[ -s "$work/apt/parts/plain.list" ]] && listed=1
  fi
  ((listed)) || { echo "web-deps: no apt sources to take deb-src entries from" >&2; exit 1; }
  apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/parts"
               -o "Dir::State::Lists=$work/apt/lists" -o "DPkg::Lock::Timeout=900" -o "APT::Sandbox::User=root")
  apt-get "${apt_options[@]}" update -qq
}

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
  apt_private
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
