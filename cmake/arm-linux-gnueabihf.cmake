# Cross build for 32-bit ARM Linux (Debian's armhf: ARMv7-A, hard-float
# VFPv3-D16, Thumb-2) with Debian's cross toolchain
# (crossbuild-essential-armhf) against the :armhf libraries of a multiarch
# install; make cross-armhf installs both and runs the suite under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(VELTO_CROSS_TRIPLE arm-linux-gnueabihf)
set(VELTO_DEBIAN_ARCH armhf)

set(CMAKE_C_COMPILER ${VELTO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELTO_CROSS_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${VELTO_CROSS_TRIPLE}-gcc)

# Multiarch: the target's libraries in /usr/lib/arm-linux-gnueabihf, the
# headers shared (cmake/aarch64-linux-gnu.cmake says why).
set(CMAKE_LIBRARY_ARCHITECTURE ${VELTO_CROSS_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VELTO_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# qemu's default CPU for 32-bit ARM (max: ARMv7 and later with NEON and
# VFPv4); -L / for the multiarch loader, as on aarch64.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static;-L;/)
