# Cross build for big-endian 64-bit IBM Z Linux (s390x) with Debian's cross
# toolchain (crossbuild-essential-s390x). Debian's security archive no longer
# carries s390x, so the target's libc6 cannot sit beside a newer native one
# and the :s390x libraries (libmysofa, libsoxr, MPFR) cannot be installed
# through multiarch: make cross-s390x (scripts/cross_linux.sh) unpacks them
# into a folder of the build (VELTO_S390X_SYSROOT) and runs the target's
# programs with the cross toolchain's C library. GoogleTest and LV2, which
# need no libc6:s390x, come through multiarch.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(VELTO_CROSS_TRIPLE s390x-linux-gnu)
set(VELTO_DEBIAN_ARCH s390x)

set(CMAKE_C_COMPILER ${VELTO_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELTO_CROSS_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${VELTO_CROSS_TRIPLE}-gcc)

if(NOT VELTO_S390X_SYSROOT)
  set(VELTO_S390X_SYSROOT "$ENV{VELTO_S390X_SYSROOT}")
endif()
set(VELTO_S390X_SYSROOT "${VELTO_S390X_SYSROOT}" CACHE PATH "The unpacked :s390x libraries")
# try_compile reads this file again without the cache; the environment
# (which pkg-config's path below lives in too) is the process's.
set(ENV{VELTO_S390X_SYSROOT} "${VELTO_S390X_SYSROOT}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_S390X_SYSROOT)
set(velto_target_libs "${VELTO_S390X_SYSROOT}/usr/lib/${VELTO_CROSS_TRIPLE}")

set(CMAKE_LIBRARY_ARCHITECTURE ${VELTO_CROSS_TRIPLE})
set(ENV{PKG_CONFIG_LIBDIR}
    "${velto_target_libs}/pkgconfig:/usr/lib/${VELTO_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
foreach(lang C CXX)
  set(CMAKE_${lang}_STANDARD_INCLUDE_DIRECTORIES "${VELTO_S390X_SYSROOT}/usr/include/${VELTO_CROSS_TRIPLE}"
                                                 "${VELTO_S390X_SYSROOT}/usr/include")
endforeach()
# libmpfr's own libgmp and libmysofa's libz, found when linking programs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${velto_target_libs}:${VELTO_S390X_SYSROOT}/lib/${VELTO_CROSS_TRIPLE}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

set(CMAKE_CROSSCOMPILING_EMULATOR
    qemu-s390x-static;-L;/usr/${VELTO_CROSS_TRIPLE};-E;LD_LIBRARY_PATH=${velto_target_libs}:${VELTO_S390X_SYSROOT}/lib/${VELTO_CROSS_TRIPLE})
