#!/usr/bin/env bash
# The libraries the Windows build links that Debian ships no mingw-w64
# package of (libsoxr, libmysofa, libsndfile, GoogleTest, GMP and MPFR, and
# the header-only nlohmann-json and CLI11), built from Debian's own source
# packages (apt-get source) with the mingw-w64 cross compiler into a cached
# prefix, as static libraries, so that no runtime DLL of theirs is needed.
# A library is built again only when its Debian version or this recipe
# changes. zlib comes from Debian's libz-mingw-w64-dev.
#   windows_deps.sh PREFIX        (JOBS: parallel jobs)
set -euo pipefail
prefix="$1"
jobs="${JOBS:-$(nproc)}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
triple=x86_64-w64-mingw32
recipe="$(sha256sum "${BASH_SOURCE[0]}" | cut -c1-12)"
mkdir -p "$prefix/stamps"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

source "$here/apt_sources.sh"


# The Debian version of a source package, from the private lists.
source_version() {
  apt-cache "${apt_options[@]}" showsrc "$1" | sed -n 's/^Version: //p' | head -n1
}

# Unpacks the source package into $work/src/NAME and prints the folder.
fetch() {
  mkdir -p "$work/src/$1"
  (cd "$work/src/$1" && apt-get "${apt_options[@]}" source -qq "$1" >/dev/null 2>&1) ||
    { echo "windows-deps: apt-get source $1 failed" >&2; exit 1; }
  find "$work/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n1
}

cmake_cross=(-DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER=$triple-gcc-posix -DCMAKE_CXX_COMPILER=$triple-g++-posix
             -DCMAKE_RC_COMPILER=$triple-windres -DCMAKE_FIND_ROOT_PATH="/usr/$triple;$prefix"
             -DCMAKE_FIND_ROOT_PATH_MODE_PROGRAM=NEVER -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
             -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib
             -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
autotools_cross=(--host=$triple --prefix="$prefix" --libdir="$prefix/lib" --enable-static --disable-shared)
export CC=$triple-gcc-posix CXX=$triple-g++-posix
export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig:$prefix/share/pkgconfig" PKG_CONFIG_PATH=""

# build NAME FUNCTION: runs FUNCTION in the unpacked source unless the stamp
# says this version was built with this recipe.
build() {
  local name="$1" how="$2" version stamp
  version="$(source_version "$name")"
  [[ -n "$version" ]] || { echo "windows-deps: no source package $name" >&2; exit 1; }
  stamp="$prefix/stamps/$name"
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$version $recipe" ]]; then return; fi
  echo "windows-deps: building $name $version"
  local dir start
  start=$(date +%s)
  dir="$(fetch "$name")"
  (cd "$dir" && "$how" >"$work/$name.log" 2>&1) || { tail -n 40 "$work/$name.log"; echo "windows-deps: $name failed" >&2; exit 1; }
  echo "$version $recipe" >"$stamp"
  echo "windows-deps: $name built in $(($(date +%s) - start)) s"
}

with_cmake() {  # extra cmake options...
  cmake -S . -B _build "${cmake_cross[@]}" "$@" >/dev/null
  cmake --build _build -j "$jobs"
  cmake --install _build >/dev/null
}

soxr() {
  with_cmake -DWITH_OPENMP=OFF -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF -DWITH_LSR_BINDINGS=OFF
  # Its build writes no pkg-config file for Windows ($version is build's).
  mkdir -p "$prefix/lib/pkgconfig"
  printf '%s\n' "prefix=$prefix" 'Name: soxr' 'Description: High quality, one-dimensional sample-rate conversion library' \
    "Version: ${version%%-*}" \
    'Libs: -L${prefix}/lib -lsoxr' 'Cflags: -I${prefix}/include' >"$prefix/lib/pkgconfig/soxr.pc"
}
mysofa() {
  with_cmake -DBUILD_TESTS=OFF -DCODE_COVERAGE=OFF
  # Its static library needs zlib after it, which the file leaves out.
  sed -i 's/^Libs: \(.*\)$/Libs: \1 -lz/' "$prefix/lib/pkgconfig/libmysofa.pc"
}
sndfile() {
  with_cmake -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF \
             -DBUILD_TESTING=OFF -DENABLE_CPACK=OFF -DENABLE_PACKAGE_CONFIG=ON -DINSTALL_PKGCONFIG_MODULE=ON
}
gtest() { with_cmake -Dgtest_disable_pthreads=OFF -DINSTALL_GTEST=ON; }
json() { with_cmake -DJSON_BuildTests=OFF -DJSON_Install=ON; }
cli11() { with_cmake -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF -DCLI11_PRECOMPILED=OFF; }
gmp() {
  # Debian's source leaves out the manual, so its build files are made
  # again without it, as the package's own rules do.
  autoreconf -fi >/dev/null 2>&1
  ./configure "${autotools_cross[@]}" --enable-cxx=no >/dev/null
  make -j "$jobs" >/dev/null
  make install >/dev/null
}
mpfr() {
  ./configure "${autotools_cross[@]}" --with-gmp="$prefix" >/dev/null
  make -j "$jobs" >/dev/null
  make install >/dev/null
}

apt_private "$work" windows-deps
# What each build needs first.
build libsoxr soxr
build libmysofa mysofa
build nlohmann-json3 json
build googletest gtest
build gmp gmp
build mpfr4 mpfr
build libsndfile sndfile
build cli11 cli11
echo "windows-deps: $prefix holds every library"
