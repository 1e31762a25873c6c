#!/usr/bin/env bash
# make cross-aarch64, cross-armhf, cross-s390x: builds the module, tools and
# tests for another Linux architecture with Debian's cross toolchain against
# the target's libraries, and runs the whole suite under user-mode qemu.
# Installs what is missing first. The built-in tables are generated on this
# machine in the target's byte order (VELTO_NATIVE_TABLE_TOOLS).
# usage: cross_linux.sh aarch64|armhf|s390x [BUILD_DIR]   (JOBS: parallel jobs)
#   aarch64  :arm64 libraries through multiarch (scripts/packages-arm64.txt)
#   armhf    :armhf libraries through multiarch (scripts/packages-armhf.txt)
#   s390x    the cross toolchain and the libraries that install through
#            multiarch (scripts/packages-s390x.txt); libmysofa, libsoxr and
#            MPFR, which need a libc6:s390x that cannot sit beside this
#            machine's, unpacked from their packages into BUILD_DIR/sysroot
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
target="${1:?usage: cross_linux.sh aarch64|armhf|s390x [BUILD_DIR]}"
case "$target" in
  aarch64) arch=arm64 qemu=aarch64 triple=aarch64-linux-gnu list=packages-arm64.txt ;;
  armhf) arch=armhf qemu=arm triple=arm-linux-gnueabihf list=packages-armhf.txt ;;
  s390x) arch=s390x qemu=s390x triple=s390x-linux-gnu list=packages-s390x.txt ;;
  *) echo "cross_linux.sh: no target '$target' (aarch64, armhf or s390x)" >&2; exit 2 ;;
esac
build="$(realpath -m "${2:-$root/build-$target}")"
jobs="${JOBS:-$(nproc)}"
sudo_cmd=()
[[ "$(id -u)" -eq 0 ]] || sudo_cmd=(sudo)

# The :$arch packages need the architecture known to dpkg; setup.sh then
# refreshes the package lists because they are missing.
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  echo "cross-$target: adding the $arch architecture to dpkg"
  "${sudo_cmd[@]}" dpkg --add-architecture "$arch"
fi
bash "$here/setup.sh" --log "$build/setup.log" "$here/$list"

configure_args=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/$triple.cmake" -DVELTO_BUILD_BENCH=OFF)
if [[ "$target" == s390x ]]; then
  sysroot="$build/sysroot"
  if [[ ! -e "$sysroot/.unpacked" ]]; then
    echo "cross-s390x: unpacking the :s390x libraries into ${sysroot#"$PWD"/}"
    rm -rf "$sysroot" "$build/debs"
    mkdir -p "$sysroot" "$build/debs"
    (cd "$build/debs" && bash "$here/quietly.sh" "$build/setup.log" apt-get download \
      libmysofa1:s390x libmysofa-dev:s390x zlib1g:s390x zlib1g-dev:s390x libsoxr0:s390x libsoxr-lsr0:s390x \
      libsoxr-dev:s390x libgomp1:s390x libmpfr6:s390x libmpfr-dev:s390x libgmp10:s390x libgmp-dev:s390x \
      libgmpxx4ldbl:s390x)
    for deb in "$build"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
    libs="$sysroot/usr/lib/$triple"
    # Links to absolute paths point into the unpacked tree; the .pc files
    # name it instead of /usr.
    for link in "$libs"/*.so; do
      dest="$(readlink "$link")"
      [[ "$dest" == /* ]] && ln -sf "$sysroot$dest" "$link"
    done
    sed -i "s#=/usr#=$sysroot/usr#; s#-L/usr#-L$sysroot/usr#; s#-I/usr#-I$sysroot/usr#" "$libs"/pkgconfig/*.pc
    touch "$sysroot/.unpacked"
  fi
  configure_args+=(-DVELTO_S390X_SYSROOT="$sysroot")
fi

# Tests that start programs themselves (velto-render, the hosts built against
# the package) need the kernel to hand the target's executables to qemu.
binfmt=/proc/sys/fs/binfmt_misc
if [[ ! -e "$binfmt/qemu-$qemu" ]]; then
  if [[ "$(id -u)" -eq 0 ]]; then
    [[ -e "$binfmt/register" ]] || mount -t binfmt_misc binfmt_misc "$binfmt"
    update-binfmts --enable "qemu-$qemu"
  else
    echo "cross-$target: not root, so no binfmt_misc entry for qemu-$qemu: the tests that start programs fail" >&2
  fi
fi

# s390x's programs, started by qemu through binfmt_misc as well as by ctest,
# find their loader in the cross toolchain's folder and the unpacked
# libraries through the library path (this machine's own programs skip
# libraries of another architecture).
if [[ "$target" == s390x ]]; then
  export QEMU_LD_PREFIX="/usr/$triple"
  export LD_LIBRARY_PATH="$sysroot/usr/lib/$triple:$sysroot/lib/$triple${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
fi

start=$(date +%s)
bash "$here/configure.sh" "$build" "${configure_args[@]}"
echo "cross-$target: building in ${build#"$PWD"/}"
bash "$here/quietly.sh" "$build/build.log" cmake --build "$build" -j "$jobs"
built=$(date +%s)
echo "cross-$target: built in $((built - start)) s; running the suite under qemu-$qemu-static"
status=0
python3 "$here/run_tests.py" "$build" -j "$jobs" || status=$?
echo "cross-$target: suite ran in $(($(date +%s) - built)) s under emulation"
exit "$status"
