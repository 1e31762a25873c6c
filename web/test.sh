#!/usr/bin/env bash
# Builds the page and runs its browser tests in the system's Chromium and its
# server's tests over HTTP (in Python, against clients that stall); writes
# web/screenshot.png and web/screenshot-phone.png, the README's pictures of
# the page as it starts.
#   web/test.sh [native-build-dir] [--bench]   (--bench: only the cost per block
#                                               and the KEMAR set's build time)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="${1:-build}"
tests=("$root/tests/web/page.test.mjs" "$root/tests/web/serve.test.mjs" "$root/tests/web/bits.test.mjs")
only=()
stalled_clients=true
if [[ "${2:-}" == --bench ]]; then
  tests=("$root/tests/web/page.test.mjs")
  only=(--test-name-pattern="cost per 10 ms block|builds the KEMAR file in WebAssembly")
  stalled_clients=false
fi
[[ "$native" = /* ]] || native="$root/$native"
web_build="${VELTO_WEB_BUILD:-$root/build-web}"
bash "$root/web/build.sh" "$native"
# The test driver, pinned by the lockfile; it never downloads a browser.
(cd "$root/tests/web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
# The SOFA sets the HRTF tests choose, made as the native tests make them,
# by the first Python 3 with Debian's python3-netcdf4 and python3-numpy; and
# the KEMAR file the built-in table was baked from.
sofa_python=""
for candidate in "$(command -v python3 || true)" /usr/bin/python3; do
  if [[ -n "$candidate" ]] && "$candidate" -c "import netCDF4, numpy" 2>/dev/null; then
    sofa_python="$candidate"
    break
  fi
done
[[ -n "$sofa_python" ]] || { echo "web: no Python 3 with netCDF4 and numpy (Debian python3-netcdf4)" >&2; exit 1; }
"$sofa_python" "$root/tests/support/make_sofa_sets.py" "$web_build/sofa-sets"
VELTO_SOFA_PYTHON="$sofa_python" VELTO_SOFA_SETS="$web_build/sofa-sets" VELTO_HRIR_TABLES="$native/src/data/tables" \
VELTO_HRIR_SOFA="$(sed -n 's/^VELTO_HRIR_SOFA:FILEPATH=//p' "$native/CMakeCache.txt")" \
VELTO_WEB_OUT="$root/out/web" VELTO_WEB_BUILD="$web_build" VELTO_SOURCE_DIR="$root" \
VELTO_REFERENCE_RENDERER="$(sed -n 's/^set(VELTO_REFERENCE_RENDERER "\(.*\)")$/\1/p' "$native/web/engine_manifest.cmake")" \
  node --test --test-reporter=spec "${only[@]}" "${tests[@]}"
# Node.js cannot shrink a socket's receive buffer, which a stalled reader needs.
if $stalled_clients; then
  VELTO_SOURCE_DIR="$root" python3 "$root/tests/web/serve_stalled_clients.py"
fi
