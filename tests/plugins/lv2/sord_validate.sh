#!/usr/bin/env bash
# The bundle's Turtle files checked by sord_validate against the LV2
# vocabularies this system installs (every property used is defined, every
# value of its declared type and domain): no error.
# Usage: sord_validate.sh VOCABULARY_DIR BUNDLE_DIR
set -euo pipefail
vocabularies="$1" bundle="$2"
shopt -s nullglob
vocabulary_files=("$vocabularies"/*.lv2/*.ttl)
(( ${#vocabulary_files[@]} > 0 )) || { echo "no LV2 vocabularies under $vocabularies"; exit 1; }
status=0
out="$(sord_validate "${vocabulary_files[@]}" "$bundle"/*.ttl 2>&1)" || status=$?
echo "$out"
(( status == 0 )) || { echo "sord_validate exited with $status"; exit 1; }
grep -q '^Found 0 errors among' <<<"$out" || exit 1
