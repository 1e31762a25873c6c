#!/usr/bin/env bash
# Installs what the build needs, only where it is missing: the Debian packages
# listed in packages.txt (or in the list given, e.g. packages-arm64.txt, whose
# names may carry an architecture: libsoxr-dev:arm64), then PFFFT (fetched
# and verified by fetch_pffft.sh).
# usage: setup.sh [PACKAGE_LIST]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="${1:-$here/packages.txt}"

missing=()
while read -r pkg; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$list"
# npm fetches PFFFT; a machine with its own Node.js keeps it.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
  # Another install may hold dpkg's lock (a second build, unattended upgrades): wait for it.
  apt=(apt-get -o DPkg::Lock::Timeout=900)
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

"$here/fetch_pffft.sh"
