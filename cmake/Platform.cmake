# What differs between the platforms' linkers and loaders, in one place: the
# ELF linkers' (GNU ld, gold, lld for Linux and Android) options that Apple's
# ld64 and mingw's ld lack, and the folder of the binary a run path starts
# from.
include(CheckLinkerFlag)

# velto_link_options_if_taken(<target> <option>...): each linker option
# (without -Wl,) that this toolchain's linker takes, checked once per option.
function(velto_link_options_if_taken target)
  foreach(option IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "VELTO_LINKER_TAKES_${option}" var)
    check_linker_flag(CXX "LINKER:${option}" ${var})
    if(${var})
      target_link_options(${target} PRIVATE "LINKER:${option}")
    endif()
  endforeach()
endfunction()

# velto_link_shared_object(<target>): a shared object with no undefined
# symbol left to the host (a sanitizer's runtime comes with the host
# executable, so a sanitizer build leaves its symbols undefined). ELF says
# so with --no-undefined; Apple's ld64 refuses undefined symbols by default
# and takes -undefined,error for it.
function(velto_link_shared_object target)
  if(NOT VELTO_SANITIZE STREQUAL "")
    return()
  endif()
  if(APPLE)
    velto_link_options_if_taken(${target} "-undefined,error")
  else()
    velto_link_options_if_taken(${target} --no-undefined)
  endif()
endfunction()

# Where a binary's run path starts: the folder of the binary that loads.
if(APPLE)
  set(VELTO_RPATH_ORIGIN "@loader_path")
else()
  set(VELTO_RPATH_ORIGIN "$ORIGIN")
endif()
