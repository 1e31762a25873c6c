# What each part of the build needs, looked up once here before any part is
# added, so that configure names what is missing in one line per part and the
# parts' own CMakeLists take what was found (PkgConfig::<KEY> for pkg-config
# modules, the packages' own targets for CMake packages).
#
# Each optional part has an option VELTO_BUILD_<PART>: AUTO (the default)
# builds it when everything it needs is found and otherwise prints one line
# saying what is missing and which Debian package brings it; ON requires it
# (configure stops with the same words); OFF leaves it out without looking.
# The outcome is VELTO_WITH_<PART>, ON or OFF, kept in the cache too for the
# Makefile and the scripts.

find_package(PkgConfig QUIET)

# The Debian package that brings a pkg-config module, a CMake package or a
# program, by the name configure meets it under. pkg-config names modules
# that the ones asked for require (libunwind under gstreamer-1.0), so those
# are here too. A cross build asks for the target architecture's libraries.
set(velto_debian_of_gstreamer-1.0 libgstreamer1.0-dev)
set(velto_debian_of_gstreamer-base-1.0 libgstreamer1.0-dev)
set(velto_debian_of_gstreamer-controller-1.0 libgstreamer1.0-dev)
set(velto_debian_of_gstreamer-audio-1.0 libgstreamer-plugins-base1.0-dev)
set(velto_debian_of_glib-2.0 libglib2.0-dev)
set(velto_debian_of_gobject-2.0 libglib2.0-dev)
set(velto_debian_of_gmodule-no-export-2.0 libglib2.0-dev)
set(velto_debian_of_libunwind libunwind-dev)
set(velto_debian_of_libdw libdw-dev)
set(velto_debian_of_orc-0.4 liborc-0.4-dev)
set(velto_debian_of_lv2 lv2-dev)
set(velto_debian_of_soxr libsoxr-dev)
set(velto_debian_of_sndfile libsndfile1-dev)
set(velto_debian_of_mpfr libmpfr-dev)
set(velto_debian_of_libmysofa libmysofa-dev)
set(velto_debian_of_openal libopenal-dev)
set(velto_debian_of_jack libjack-jackd2-dev)
set(velto_debian_of_nlohmann_json nlohmann-json3-dev)
set(velto_debian_of_CLI11 libcli11-dev)
set(velto_debian_of_GTest libgtest-dev)
set(velto_debian_of_benchmark libbenchmark-dev)
set(velto_debian_of_pkg-config pkg-config)
# Programs (never :arch in a cross build: they run on this machine).
set(velto_debian_of_help2man help2man)
set(velto_debian_of_emcmake emscripten)
set(velto_debian_of_clang-14 clang-14)
set(velto_debian_of_lv2info lilv-utils)
set(velto_debian_of_lv2apply lilv-utils)
set(velto_debian_of_serdi serdi)
set(velto_debian_of_sord_validate sordi)
set(velto_debian_of_jalv jalv)
set(velto_debian_of_jackd jackd2)
set(velto_debian_of_ffmpeg ffmpeg)
set(velto_debian_of_sox sox)
set(velto_debian_of_gst-inspect-1.0 gstreamer1.0-tools)
set(velto_debian_of_gst-launch-1.0 gstreamer1.0-tools)
if(CMAKE_CROSSCOMPILING AND VELTO_DEBIAN_ARCH)
  set(velto_debian_arch ":${VELTO_DEBIAN_ARCH}")
else()
  set(velto_debian_arch "")
endif()

# velto_debian_hint(<out> <name> [PROGRAM]): "(Debian package P)" for a name.
function(velto_debian_hint out name)
  if(DEFINED velto_debian_of_${name})
    set(package "${velto_debian_of_${name}}")
    if(NOT ARGV2 STREQUAL "PROGRAM" AND NOT package STREQUAL "pkg-config")
      string(APPEND package "${velto_debian_arch}")
    endif()
    set(${out} "(Debian package ${package})" PARENT_SCOPE)
  elseif(ARGV2 STREQUAL "PROGRAM")
    set(${out} "(the Debian package holding it: apt-file search bin/${name})" PARENT_SCOPE)
  else()
    set(${out} "(the Debian package holding it: apt-file search ${name}.pc)" PARENT_SCOPE)
  endif()
endfunction()

# velto_dependency(<KEY> MODULES <module>... | PACKAGE <name> [<version>]):
# how to look one dependency up; looked up the first time a part needs it.
function(velto_dependency key kind)
  set(velto_dependency_${key} ${kind} ${ARGN} PARENT_SCOPE)
endfunction()

# The reasons pkg-config gives for a set of modules it does not find, one
# phrase per missing module with its Debian package: "no lv2 (Debian package
# lv2-dev)", or pkg-config's own words where a module the ones asked for
# require is missing ("Package 'libunwind', required by 'gstreamer-1.0', not
# found (Debian package libunwind-dev)").
function(velto_module_reasons out)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --print-errors --exists ${ARGN}
                  OUTPUT_QUIET ERROR_VARIABLE errors RESULT_VARIABLE result)
  string(REGEX MATCHALL "Package '[^']+', required by '[^']+', not found" lines "${errors}")
  list(REMOVE_DUPLICATES lines)
  set(reasons "")
  # Modules asked for and missing, grouped by the package that brings them:
  # "no gstreamer-1.0 or gstreamer-base-1.0 (Debian package libgstreamer1.0-dev)".
  set(hints "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^Package '([^']+)', required by '([^']+)'.*" "\\1;\\2" pair "${line}")
    list(GET pair 0 module)
    list(GET pair 1 by)
    velto_debian_hint(hint "${module}")
    if(by STREQUAL "virtual:world")
      string(MD5 key "${hint}")
      if(NOT hint IN_LIST hints)
        list(APPEND hints "${hint}")
        set(modules_${key} "")
      endif()
      list(APPEND modules_${key} "${module}")
    else()
      list(APPEND reasons "${line} ${hint}")
    endif()
  endforeach()
  foreach(hint IN LISTS hints)
    string(MD5 key "${hint}")
    list(JOIN modules_${key} " or " modules)
    list(APPEND reasons "no ${modules} ${hint}")
  endforeach()
  if(NOT reasons)
    # A version or another requirement pkg-config could not meet: its first line.
    string(REGEX REPLACE "\n.*" "" first "${errors}")
    if(first STREQUAL "")
      set(first "pkg-config finds no ${ARGN}")
    endif()
    list(GET ARGN 0 module)
    velto_debian_hint(hint "${module}")
    list(APPEND reasons "${first} ${hint}")
  endif()
  set(${out} "${reasons}" PARENT_SCOPE)
endfunction()

# Looks a dependency up once (a macro, so that what pkg_check_modules and
# find_package set lands in the top directory, seen by every part); sets
# velto_found_<KEY> and velto_reasons_<KEY>.
macro(velto_look_up key)
  if(NOT DEFINED velto_found_${key})
    set(velto_how ${velto_dependency_${key}})
    if(NOT velto_how)
      message(FATAL_ERROR "velto_look_up: no velto_dependency(${key} ...)")
    endif()
    list(POP_FRONT velto_how velto_kind)
    set(velto_reasons_${key} "")
    if(velto_kind STREQUAL "MODULES")
      if(NOT PKG_CONFIG_FOUND)
        velto_debian_hint(velto_hint pkg-config)
        set(velto_reasons_${key} "no pkg-config ${velto_hint}")
      else()
        pkg_check_modules(${key} QUIET IMPORTED_TARGET ${velto_how})
        if(NOT ${key}_FOUND)
          velto_module_reasons(velto_reasons_${key} ${velto_how})
        endif()
      endif()
    else()
      list(GET velto_how 0 velto_name)
      find_package(${velto_how} QUIET)
      if(NOT ${velto_name}_FOUND)
        velto_debian_hint(velto_hint ${velto_name})
        list(LENGTH velto_how velto_length)
        if(velto_length GREATER 1)
          list(GET velto_how 1 velto_version)
          set(velto_reasons_${key} "no ${velto_name} ${velto_version} or newer ${velto_hint}")
        else()
          set(velto_reasons_${key} "no ${velto_name} ${velto_hint}")
        endif()
      endif()
    endif()
    if(velto_reasons_${key})
      set(velto_found_${key} OFF)
    else()
      set(velto_found_${key} ON)
    endif()
  endif()
endmacro()

# velto_part(<PART> "<what it is>" NEEDS <KEY>...): decides VELTO_WITH_<PART>
# from VELTO_BUILD_<PART> and the dependencies, and says why a part is left out.
macro(velto_part part what)
  set(velto_keys ${ARGN})
  list(REMOVE_ITEM velto_keys NEEDS)
  set(VELTO_WITH_${part} OFF)
  set(velto_why "")
  if(VELTO_BUILD_${part} STREQUAL "OFF")
    message(STATUS "velto: ${what}: off (VELTO_BUILD_${part}=OFF)")
  elseif(VELTO_BUILD_${part} MATCHES "^(AUTO|ON)$")
    foreach(velto_key IN LISTS velto_keys)
      velto_look_up(${velto_key})
      list(APPEND velto_why ${velto_reasons_${velto_key}})
    endforeach()
    list(REMOVE_DUPLICATES velto_why)
    list(JOIN velto_why "; " velto_why)
    if(velto_why STREQUAL "")
      set(VELTO_WITH_${part} ON)
    elseif(VELTO_BUILD_${part} STREQUAL "ON")
      message(FATAL_ERROR "velto: VELTO_BUILD_${part} is ON, but ${what} cannot be built: ${velto_why}")
    else()
      message(NOTICE "velto: ${what} not built: ${velto_why}")
    endif()
  else()
    message(FATAL_ERROR "VELTO_BUILD_${part} must be AUTO, ON or OFF, not '${VELTO_BUILD_${part}}'")
  endif()
  set(VELTO_WITH_${part} ${VELTO_WITH_${part}} CACHE INTERNAL "whether ${what} is built")
endmacro()

# velto_require("<what>" <KEY>...): a dependency the module itself cannot do without.
macro(velto_require what)
  set(velto_why "")
  foreach(velto_key ${ARGN})
    velto_look_up(${velto_key})
    list(APPEND velto_why ${velto_reasons_${velto_key}})
  endforeach()
  if(velto_why)
    list(JOIN velto_why "; " velto_why)
    message(FATAL_ERROR "velto: ${what} cannot be built: ${velto_why}")
  endif()
endmacro()

# velto_find_programs(<missing-out> <program>...): each program as
# VELTO_<program>_PROGRAM; <missing-out> says which are not found and which
# packages bring them, empty when all are ("needs lv2apply (Debian package
# lilv-utils)"), for the tests that run them to say why they skip.
function(velto_find_programs out)
  set(missing "")
  foreach(program ${ARGN})
    find_program(VELTO_${program}_PROGRAM ${program})
    if(NOT VELTO_${program}_PROGRAM)
      velto_debian_hint(hint ${program} PROGRAM)
      list(APPEND missing "${program} ${hint}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    set(${out} "needs ${missing}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()
