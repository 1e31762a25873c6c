#!/usr/bin/env bash
# The main job: runs a host over the module.
set -euo pipefail
build="${1:-build}"
"$build/tools/velto-demo-host" "$build/src/host/libvelto_spatial_audio_extension.so"
