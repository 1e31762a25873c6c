#!/usr/bin/env bash
# make cross-aarch64: builds the module, tools and tests for aarch64 with
# Debian's cross toolchain against multiarch :arm64 libraries, and runs the
# whole suite under qemu-aarch64-static. Installs what is missing first.
# usage: cross_aarch64.sh [BUILD_DIR]   (JOBS: parallel jobs)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
build="${1:-$root/build-aarch64}"
jobs="${JOBS:-$(nproc)}"
sudo_cmd=()
[[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)

# The :arm64 packages need the architecture known to dpkg; setup.sh then
# refreshes the package lists because they are missing.
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "cross-aarch64: adding the arm64 architecture to dpkg"
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
fi
bash "$here/setup.sh" --log "$build/setup.log" "$here/packages-arm64.txt"

# Tests that start programs themselves (velto-render, the hosts built against
# the package) need the kernel to hand aarch64 executables to qemu.
binfmt=/proc/sys/fs/binfmt_misc
if [[ ! -e "$binfmt/qemu-aarch64" ]]; then
  if [[ "$(id -u)" -eq 0 ]]; then
    [[ -e "$binfmt/register" ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
    update-binfmts --enable qemu-aarch64
  else
    echo "cross-aarch64: not root, so no binfmt_misc entry for qemu-aarch64: the tests that start programs fail" >&2
  fi
fi

start=$(date +%s)
bash "$here/configure.sh" "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake" -DVELTO_BUILD_BENCH=OFF
echo "cross-aarch64: building in ${build#"$PWD"/}"
bash "$here/quietly.sh" "$build/build.log" cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "cross-aarch64: built in $((built - start)) s; running the suite under qemu-aarch64-static"
status=0
python3 "$here/run_tests.py" "$build" -j "$jobs" || status=$?
echo "cross-aarch64: suite ran in $(($(date +%s) - built)) s under emulation"
exit "$status"
