#!/usr/bin/env bash
# The same host source built for Linux and for Windows renders the same
# bits: the Linux build's host with its module, and the Windows build's
# host under wine with the module DLL, loaded from a folder whose name is
# not ASCII (the UTF-8 path goes to LoadLibraryW through libvelto-core),
# must write byte-identical files.
#   same_bits_on_windows.sh LINUX_HOST LINUX_MODULE WINE_RUN WINDOWS_HOST WINDOWS_MODULE SCRATCH
set -euo pipefail
linux_host="$1" linux_module="$2" wine_run="$3" windows_host="$4" windows_module="$5" scratch="$6"
rm -rf "$scratch"
folder="$scratch/Módulo ñ ü"
mkdir -p "$folder"
cp "$windows_module" "$folder/"
# wine's own view of this machine's files: drive Z: is /.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
windows_path "$folder/$(basename "$windows_module")" >"$scratch/module_path.txt"

"$linux_host" "$linux_module" "$scratch/linux.f32"
"$wine_run" "$windows_host" "@$(windows_path "$scratch/module_path.txt")" "$(windows_path "$scratch/windows.f32")"
size=$(stat -c %s "$scratch/linux.f32")
if ! cmp -s "$scratch/linux.f32" "$scratch/windows.f32"; then
  differing=$(cmp -l "$scratch/linux.f32" "$scratch/windows.f32" | wc -l || true)
  echo "Windows renders other bits than Linux: $differing of $size bytes differ ($(stat -c %s "$scratch/windows.f32") written)"
  exit 1
fi
echo "Linux and Windows (wine) hosts wrote the same $size bytes ($((size / 4)) samples)"
