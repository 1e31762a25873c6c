#!/usr/bin/env bash
# usage: check_install.sh BUILD_DIR CONSUMER_PROJECT MINIMAL_HOST_C
# Installs BUILD_DIR into a fresh prefix, then checks that the package serves
# a host: find_package builds and runs a consumer, pkg-config builds and runs
# the C example, and the installed velto-render finds its module and plot
# script in the install tree alone.
set -euo pipefail
build="$1" consumer_src="$2" example="$3"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-package.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"
source "$(dirname "${BASH_SOURCE[0]}")/../../support/cross_tools.sh"
velto_cross_tools "$scratch"

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in include/velto/spatial_audio_extension.h include/velto/core.h bin/velto-render; do
  [[ -e "$prefix/$f" ]] || { echo "not installed: $f"; exit 1; }
done

# A CMake consumer, through find_package(VeltoSpatialAudio).
cmake -S "$consumer_src" -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$prefix" \
      -DMINIMAL_HOST_SOURCE="$example" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
module="$(cat "$scratch/consumer/module_path.txt")"
[[ "$module" == "$prefix"/* ]] || { echo "module outside the prefix: $module"; exit 1; }
"$scratch/consumer/consumer" "$module" | grep -q "rendered one block of 480 frames"

# A pkg-config consumer: the file's prefix follows the install location.
export PKG_CONFIG_PATH="$(dirname "$(find "$prefix" -name velto-spatial-audio.pc)")"
pc_module="$(pkg-config --variable=module velto-spatial-audio)"
[[ "$(realpath "$pc_module")" == "$(realpath "$module")" ]] || { echo "pkg-config module $pc_module"; exit 1; }
cc -std=c11 -Wall -Wextra -Werror "$example" $(pkg-config --cflags --libs velto-spatial-audio) -ldl -lm \
   -o "$scratch/pc_host"
LD_LIBRARY_PATH="$(pkg-config --variable=libdir velto-spatial-audio)" "$scratch/pc_host" "$pc_module" \
  | grep -q "rendered one block of 480 frames"

# The installed tool, with nothing but the install tree to go on.
render="$(cat "$scratch/consumer/render_path.txt")"
(cd "$scratch" && env -u VELTO_MODULE -u VELTO_PLOT_SCRIPT "$render" -q --signal clicks --duration 0.5 \
   -o "$scratch/clicks.wav" --plot "$scratch/clicks.png" >/dev/null)
[[ -s "$scratch/clicks.wav" && -s "$scratch/clicks.png" ]] || { echo "installed velto-render made no output"; exit 1; }
echo "package: installed, found by find_package and pkg-config, consumers built and run"
