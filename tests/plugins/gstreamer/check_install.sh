#!/usr/bin/env bash
# usage: check_install.sh BUILD_DIR PLUGIN_DIR
# Installs BUILD_DIR into a fresh prefix and finds the element there through
# GST_PLUGIN_PATH alone: gst-inspect-1.0 names the installed file, and
# gst-launch-1.0 renders through it.
set -euo pipefail
build="$1" plugin_dir="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velto-gst-install.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
prefix="$scratch/prefix"

cmake --install "$build" --prefix "$prefix" >/dev/null
plugin="$prefix/$plugin_dir/libgstveltospatial.so"
[[ -f "$plugin" ]] || { echo "not installed: $plugin"; exit 1; }

export GST_PLUGIN_PATH="$prefix/$plugin_dir" GST_REGISTRY="$scratch/registry.bin"
info="$(gst-inspect-1.0 veltospatial)"
grep -q "Filename                 $plugin" <<<"$info" || { echo "gst-inspect-1.0 found another copy:"; echo "$info"; exit 1; }
gst-launch-1.0 -q audiotestsrc num-buffers=10 ! audio/x-raw,format=F32LE,channels=1,rate=48000 \
  ! veltospatial azimuth=90 ! wavenc ! filesink location="$scratch/out.wav"
[[ -s "$scratch/out.wav" ]] || { echo "the installed element rendered nothing"; exit 1; }
echo "gstreamer: installed in $plugin_dir, found through GST_PLUGIN_PATH, rendered"
