#!/usr/bin/env bash
# Installs what the build needs, only where it is missing: the Debian packages
# listed in packages.txt (or in the list given, e.g. packages-arm64.txt, whose
# names may carry an architecture: libsoxr-dev:arm64), then PFFFT (fetched
# and verified by fetch_pffft.sh). Each step prints one line; apt's output
# goes to the log (build/setup.log unless --log says otherwise), shown only
# when a step fails. V=1 shows it as it comes.
# usage: setup.sh [--demo] [--log FILE] [PACKAGE_LIST]
#   --demo  only the packages the list marks "demo" (all `make demo` needs)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
only=""
log="$root/build/setup.log"
while (($#)); do
  case "$1" in
    --demo) only=demo; shift ;;
    --log) log="$2"; shift 2 ;;
    *) break ;;
  esac
done
list="${1:-$here/packages.txt}"

missing=()
while read -r pkg tags; do
  [[ -z "$pkg" || "$pkg" == \#* ]] && continue
  [[ -z "$only" || " $tags " == *" $only "* ]] || continue
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done < "$list"
# npm fetches PFFFT; a machine with its own Node.js keeps it.
command -v npm >/dev/null 2>&1 || missing+=(npm)

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)
  # Another install may hold dpkg's lock (a second build, unattended upgrades): wait for it.
  apt=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900)
  echo "setup: updating the package lists (apt-get's output goes to ${log#"$PWD"/})"
  bash "$here/quietly.sh" "$log" "${apt[@]}" update -qq
  noun=packages
  ((${#missing[@]} > 1)) || noun=package
  echo "setup: installing ${#missing[@]} $noun: ${missing[*]}"
  bash "$here/quietly.sh" --append "$log" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi

"$here/fetch_pffft.sh"
