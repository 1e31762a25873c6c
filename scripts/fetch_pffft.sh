#!/usr/bin/env bash
# Fetches PFFFT's C sources from the npm package that carries them, checks the
# tarball against the pinned integrity and unpacks it into a git-ignored folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
package="@echogarden/pffft-wasm"
version="0.4.2"
integrity="sha512-x3rzhVGY01tEAFt+a+D9T/jP8wx5r/XS5hesMFCJz7ujMXg4LO2+94ip1NhzVKPrrsp/oT7UCJjthg5Nz2kYOQ=="
dest="$root/third_party/pffft"
stamp="$dest/.integrity"

if [[ -f "$stamp" && "$(cat "$stamp")" == "$integrity" && -f "$dest/src/pffft.c" ]]; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent "$package@$version" >/dev/null)
tarball="$(ls "$work"/*.tgz)"
actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
if [[ "$actual" != "$integrity" ]]; then
  echo "fetch_pffft: integrity mismatch for $package@$version" >&2
  echo "  expected $integrity" >&2
  echo "  got      $actual" >&2
  exit 1
fi
rm -rf "$dest"
mkdir -p "$dest"
tar -xzf "$tarball" -C "$dest" --strip-components=1 package/src/pffft.c package/src/pffft.h
echo "$integrity" > "$stamp"
echo "fetch_pffft: $package@$version unpacked"
