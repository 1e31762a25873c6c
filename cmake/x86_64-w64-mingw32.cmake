# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain, the
# posix-thread compilers (the win32-thread ones lack std::mutex), against
# the libraries scripts/windows_deps.sh builds from Debian's source packages
# into VELTO_WINDOWS_DEPS; make cross-windows installs both and runs the
# suite under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTO_CROSS_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${VELTO_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_CROSS_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${VELTO_CROSS_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${VELTO_CROSS_TRIPLE}-windres)

if(NOT VELTO_WINDOWS_DEPS)
  set(VELTO_WINDOWS_DEPS "$ENV{VELTO_WINDOWS_DEPS}")
endif()
set(VELTO_WINDOWS_DEPS "${VELTO_WINDOWS_DEPS}" CACHE PATH "Prefix of the mingw-w64 libraries (scripts/windows_deps.sh)")
# try_compile reads this file again in the same process: it must see the
# prefix too, or it would reset pkg-config's folders below.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_WINDOWS_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_CROSS_TRIPLE} ${VELTO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${VELTO_WINDOWS_DEPS}/lib/pkgconfig:${VELTO_WINDOWS_DEPS}/share/pkgconfig:/usr/${VELTO_CROSS_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The compiler's runtime (libgcc, libstdc++, winpthread) linked into every
# executable and DLL, so that nothing but Windows' own DLLs and the
# project's is needed beside them. Each DLL holds its own copy; only C
# crosses between them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Target programs (table generators, tests) run under wine64, through a
# wrapper that keeps wine's own messages out of their output.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine_run.sh)
