# PFFFT is fetched by scripts/fetch_pffft.sh (pinned and verified) into
# third_party/pffft and compiled here natively, with its SIMD path.
set(VELTO_PFFFT_DIR "${PROJECT_SOURCE_DIR}/third_party/pffft/src" CACHE PATH "Folder holding pffft.c and pffft.h")
if(NOT EXISTS "${VELTO_PFFFT_DIR}/pffft.c")
  execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch_pffft.sh" RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${VELTO_PFFFT_DIR}/pffft.c")
    message(FATAL_ERROR "PFFFT sources missing; run scripts/setup.sh")
  endif()
endif()

# pffft.c is compiled inside src/dsp/PffftSetup.c, which adds a setup
# constructor that checks its allocations (velto_pffft_new_setup).
add_library(pffft STATIC "${PROJECT_SOURCE_DIR}/src/dsp/PffftSetup.c" "${PROJECT_SOURCE_DIR}/src/dsp/PffftMaths.cpp")
set_source_files_properties("${PROJECT_SOURCE_DIR}/src/dsp/PffftSetup.c" PROPERTIES
  OBJECT_DEPENDS "${VELTO_PFFFT_DIR}/pffft.c")
target_include_directories(pffft SYSTEM PUBLIC "${VELTO_PFFFT_DIR}")
target_include_directories(pffft PRIVATE "${PROJECT_SOURCE_DIR}/src")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86")
  target_compile_options(pffft PRIVATE -msse2)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^arm64")
  # 32-bit ARM: NEON is optional (Debian's armhf baseline is VFPv3-D16).
  # PFFFT's spectrum order (four lanes with SIMD, one without) runs through
  # the whole engine, so the choice is made when building, not at run time:
  # the NEON build gives x86's bits and needs a NEON CPU (Cortex-A8 and
  # later but Tegra 2); without it the transforms are scalar and round
  # otherwise (the pinned fingerprints do not hold).
  option(VELTO_ARM_NEON "32-bit ARM: build PFFFT and the partition products for NEON" ON)
  if(VELTO_ARM_NEON)
    target_compile_options(pffft PRIVATE -mfpu=neon)
  else()
    target_compile_definitions(pffft PUBLIC PFFFT_SIMD_DISABLE)
  endif()
endif()
# Whether PFFFT takes its SIMD path (four lanes): x86 (SSE), ARM (NEON) and
# WebAssembly (SSE through SIMD128). Elsewhere (s390x) its transforms are
# scalar and round otherwise, so the engine's output is not x86's bits (at
# most 3.6e-6 of the peak on the browser tests' direction sweep).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i[3-6]86|aarch64|arm64" OR EMSCRIPTEN
   OR (CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND VELTO_ARM_NEON))
  set(VELTO_PFFFT_SIMD ON)
else()
  set(VELTO_PFFFT_SIMD OFF)
endif()
target_compile_options(pffft PRIVATE -O3 $<$<COMPILE_LANGUAGE:C>:-w>)
# Its twiddles from the module's own cosine and sine (src/dsp/RoundedMath),
# the same bits with every C library.
target_link_libraries(pffft PUBLIC velto_rounded_math)
if(NOT WIN32)
  target_link_libraries(pffft PUBLIC m)
endif()
