# Cross build for 64-bit ARM Linux with Debian's cross toolchain
# (crossbuild-essential-arm64) against the :arm64 libraries of a multiarch
# install; make cross-aarch64 installs both and runs the suite under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELTO_CROSS_TRIPLE aarch64-linux-gnu)
# Debian's name for the architecture, which configure puts after the
# packages it finds missing (libgstreamer1.0-dev:arm64).
set(VELTO_DEBIAN_ARCH arm64)

set(CMAKE_C_COMPILER ${VELTO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELTO_CROSS_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${VELTO_CROSS_TRIPLE}-gcc)

# Multiarch keeps the target's libraries in /usr/lib/aarch64-linux-gnu and
# shares /usr/include: the host's root is the target's, and only the
# architecture's own folders answer for libraries and pkg-config.
set(CMAKE_LIBRARY_ARCHITECTURE ${VELTO_CROSS_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/${VELTO_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Target programs (table generators, tests) run through user-mode qemu.
# -L /: the multiarch dynamic loader and libraries are under / already;
# with -L /usr/aarch64-linux-gnu (the cross toolchain's folder) a program
# hangs as soon as it creates a thread.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static;-L;/)
