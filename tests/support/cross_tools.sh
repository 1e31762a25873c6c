# Sourced by the tests that build hosts against the installed package. In a
# cross build (VELTO_CROSS_C_COMPILER, VELTO_CROSS_CXX_COMPILER and
# VELTO_CROSS_TOOLCHAIN set by ctest) the hosts' own lines, `cc`, `c++`,
# `pkg-config` and `cmake`, reach the cross tools: cc and c++ name the cross
# compilers, pkg-config reads the target's libraries, and CMake takes the
# toolchain file from the environment. The programs built then run through
# binfmt_misc's emulator; without it the test is skipped (exit 77).
# usage: velto_cross_tools SCRATCH_DIR
velto_cross_tools() {
  [[ -n "${VELTO_CROSS_TOOLCHAIN:-}" ]] || return 0
  local machine
  machine="$("$VELTO_CROSS_C_COMPILER" -dumpmachine)"
  if [[ ! -e "/proc/sys/fs/binfmt_misc/qemu-${machine%%-*}" ]]; then
    echo "skipped: cross build, and no binfmt_misc emulator for ${machine%%-*} registered to run the hosts built here"
    exit 77
  fi
  mkdir -p "$1/cross-bin"
  printf '#!/bin/sh\nexec %q "$@"\n' "$VELTO_CROSS_C_COMPILER" > "$1/cross-bin/cc"
  printf '#!/bin/sh\nexec %q "$@"\n' "$VELTO_CROSS_CXX_COMPILER" > "$1/cross-bin/c++"
  chmod +x "$1/cross-bin/cc" "$1/cross-bin/c++"
  export PATH="$1/cross-bin:$PATH"
  export PKG_CONFIG_LIBDIR="/usr/lib/$machine/pkgconfig:/usr/share/pkgconfig"
  export CMAKE_TOOLCHAIN_FILE="$VELTO_CROSS_TOOLCHAIN"
  echo "cross build: cc is $VELTO_CROSS_C_COMPILER, the hosts run emulated"
}
