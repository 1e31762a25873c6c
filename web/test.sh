#!/usr/bin/env bash
# Builds the page and runs its browser tests in the system's Chromium and its
# server's tests over HTTP (in Python, against clients that stall); writes
# web/screenshot.png and web/screenshot-phone.png, the README's pictures of
# the page as it starts.
#   web/test.sh [native-build-dir] [--bench]   (--bench: only the cost per block)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
native="${1:-build}"
tests=("$root/tests/web/page.test.mjs" "$root/tests/web/serve.test.mjs" "$root/tests/web/bits.test.mjs")
only=()
stalled_clients=true
if [[ "${2:-}" == --bench ]]; then
  tests=("$root/tests/web/page.test.mjs")
  only=(--test-name-pattern="cost per 10 ms block")
  stalled_clients=false
fi
[[ "$native" = /* ]] || native="$root/$native"
web_build="${VELTO_WEB_BUILD:-$root/build-web}"
bash "$root/web/build.sh" "$native"
# The test driver, pinned by the lockfile; it never downloads a browser.
(cd "$root/tests/web" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
VELTO_WEB_OUT="$root/out/web" VELTO_WEB_BUILD="$web_build" VELTO_SOURCE_DIR="$root" \
VELTO_REFERENCE_RENDERER="$(sed -n 's/^set(VELTO_REFERENCE_RENDERER "\(.*\)")$/\1/p' "$native/web/engine_manifest.cmake")" \
  node --test --test-reporter=spec "${only[@]}" "${tests[@]}"
# Node.js cannot shrink a socket's receive buffer, which a stalled reader needs.
if $stalled_clients; then
  VELTO_SOURCE_DIR="$root" python3 "$root/tests/web/serve_stalled_clients.py"
fi
