# velto_find_installed_sofa(<var> <file name>): the path of a SOFA set that
# libmysofa's package installs, or "" when there is none. Usable from a
# project and from a script (cmake -P).
#
# With a second architecture's libmysofa1 installed beside the native one
# (a cross build's :arm64 libraries), `dpkg -L libmysofa1` is ambiguous and
# prints nothing, so the package is named with dpkg's native architecture.
# Without dpkg, or without the package, the folder libmysofa's build
# installs into is searched.
#   VELTO_DPKG             the dpkg program (default: dpkg on the PATH)
#   VELTO_SOFA_SEARCH_DIRS folders searched when dpkg names no file
#                          (default: /usr/share/libmysofa, then share/libmysofa
#                          under the usual prefixes)
function(velto_find_installed_sofa out name)
  if(NOT DEFINED VELTO_DPKG)
    set(VELTO_DPKG dpkg)
  endif()
  if(NOT DEFINED VELTO_SOFA_SEARCH_DIRS)
    set(VELTO_SOFA_SEARCH_DIRS /usr/share/libmysofa /usr/local/share/libmysofa)
  endif()
  set(package libmysofa1)
  execute_process(COMMAND ${VELTO_DPKG} --print-architecture OUTPUT_VARIABLE arch
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE arch_result)
  if(arch_result EQUAL 0 AND arch MATCHES "^[a-z0-9-]+$")
    string(APPEND package ":${arch}")
  endif()
  execute_process(COMMAND ${VELTO_DPKG} -L ${package} OUTPUT_VARIABLE files ERROR_QUIET)
  string(REGEX REPLACE "[.]" "[.]" pattern "${name}")
  string(REGEX MATCH "[^\n]*/${pattern}" found "${files}")
  if(found AND EXISTS "${found}")
    set(${out} "${found}" PARENT_SCOPE)
    return()
  endif()
  # find_file skips its search when the variable holds anything but
  # <var>-NOTFOUND, an empty string included.
  unset(found)
  find_file(found ${name} PATHS ${VELTO_SOFA_SEARCH_DIRS} PATH_SUFFIXES share/libmysofa NO_CACHE)
  if(NOT found)
    set(found "")
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()
