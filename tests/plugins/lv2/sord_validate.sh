#!/usr/bin/env bash
# The bundle's Turtle files checked by sord_validate against the LV2
# specifications this system installs (every property used is defined, every
# value of its declared type and domain): no error.
# Usage: sord_validate.sh SPECS_DIR BUNDLE_DIR
set -euo pipefail
specs="$1" bundle="$2"
shopt -s nullglob
spec_files=("$specs"/*.lv2/*.ttl)
(( ${#spec_files[@]} > 0 )) || { echo "no LV2 specifications under $specs"; exit 1; }
status=0
out="$(sord_validate "${spec_files[@]}" "$bundle"/*.ttl 2>&1)" || status=$?
echo "$out"
(( status == 0 )) || { echo "sord_validate exited with $status"; exit 1; }
grep -q '^Found 0 errors among' <<<"$out" || exit 1
