#!/usr/bin/env bash
# usage: check_install.sh BUILD_DIR PYTHON
# Installs BUILD_DIR twice, as `make install` does: under a stand-in for
# /usr/local (cmake --install --prefix P) and, through DESTDIR, under /usr
# itself, as the Debian package does. Each time the module must land where
# PYTHON looks under that prefix (the folder of its sys.path that lies under
# /usr/local, or under /usr), and import and render from there.
set -euo pipefail
build="$1" python="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-python-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

# The folder of sys.path under the prefix, relative to it: for Debian's
# python3, lib/python3.X/dist-packages under /usr/local and
# lib/python3/dist-packages under /usr.
searched_under() {
  "$python" -c 'import os, sys
prefix = sys.argv[1]
def under(path):
    inside = path.startswith(prefix + "/")
    return inside and (prefix == "/usr/local" or not path.startswith("/usr/local/"))
found = [os.path.relpath(p, prefix) for p in sys.path if under(p) and p.endswith("-packages")]
print(found[0] if found else "")' "$1"
}

check() {  # <root the prefix lies in> <prefix as python3 sees it>
  local root="$1" prefix="$2" folder
  folder="$(searched_under "$prefix")"
  [[ -n "$folder" ]] || { echo "$python searches no package folder under $prefix"; exit 1; }
  local module=("$root$prefix/$folder"/velto.*.so)
  [[ -e "${module[0]}" ]] || {
    echo "prefix $prefix: the module is not in $folder, where $python looks:"
    (cd "$root" && find . -name 'velto.*.so')
    exit 1
  }
  (cd "$scratch" && PYTHONPATH="$root$prefix/$folder" "$python" -c '
import numpy, velto, sys
assert velto.__file__.startswith(sys.argv[1]), velto.__file__
out = velto.render(numpy.ones(4800, numpy.float32) * 0.1, 44100, azimuth=90)
assert out.shape[1] == 2 and abs(out[:, 0]).sum() > abs(out[:, 1]).sum()
' "$root$prefix/$folder")
  echo "prefix $prefix: $folder/$(basename "${module[0]}"), imported and rendered"
}

cmake --install "$build" --prefix "$scratch/local" >/dev/null
# The stand-in: $scratch/local plays /usr/local.
mkdir -p "$scratch/as-local/usr"
ln -s "$scratch/local" "$scratch/as-local/usr/local"
check "$scratch/as-local" /usr/local

DESTDIR="$scratch/root" cmake --install "$build" --prefix /usr >/dev/null
check "$scratch/root" /usr
