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
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "arm|aarch64")
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "aarch64")
    target_compile_options(pffft PRIVATE -mfpu=neon)
  endif()
endif()
target_compile_options(pffft PRIVATE -O3 $<$<COMPILE_LANGUAGE:C>:-w>)
# Its twiddles from the module's own cosine and sine (src/dsp/RoundedMath),
# the same bits with every C library.
target_link_libraries(pffft PUBLIC velto_rounded_math)
if(NOT WIN32)
  target_link_libraries(pffft PUBLIC m)
endif()
