#!/usr/bin/env bash
# usage: check_pip.sh SOURCE_DIR PYTHON
# `pip install --no-build-isolation .` from the tree, offline (--no-index:
# pip may fetch nothing), into a folder of its own, with the build's own
# scratch kept out of the tree; then the installed module imports and renders.
set -euo pipefail
source_dir="$1" python="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-python-pip.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

if ! VELTO_PYTHON_BUILD_DIR="$scratch/build" "$python" -m pip install --no-build-isolation --no-deps --no-index \
       --no-cache-dir --target "$scratch/site" "$source_dir" >"$scratch/pip.log" 2>&1; then
  tail -n 40 "$scratch/pip.log"
  exit 1
fi
(cd "$scratch" && PYTHONPATH="$scratch/site" "$python" -c '
import numpy, velto, sys
assert velto.__file__.startswith(sys.argv[1]), velto.__file__
assert velto.__version__ == sys.argv[2], velto.__version__
out = velto.render(numpy.ones(4800, numpy.float32) * 0.1, 48000, azimuth=90)
assert abs(out[:, 0]).sum() > abs(out[:, 1]).sum()
' "$scratch/site" "$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")")
echo "pip: installed from the tree offline, imported and rendered"
