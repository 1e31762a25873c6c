# cmake -DMODULE=<cmake/InstalledSofa.cmake> -DWORK=<scratch folder> -P InstalledSofaTest.cmake
#
# The lookup of the SOFA set libmysofa installs, against a fake dpkg that
# behaves as Debian's does on a multiarch machine: with libmysofa1 installed
# for amd64 and arm64, `dpkg -L libmysofa1` fails as ambiguous and only the
# architecture-qualified names list files.
include(${MODULE})
set(name MIT_KEMAR_normal_pinna.sofa)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/pkg/share/libmysofa ${WORK}/fallback/share/libmysofa ${WORK}/empty)
file(WRITE ${WORK}/pkg/share/libmysofa/${name} "")
file(WRITE ${WORK}/fallback/share/libmysofa/${name} "")

# fake_dpkg(<file> <native arch> <installed arches...>)
function(fake_dpkg file native)
  set(cases "")
  foreach(arch ${ARGN})
    string(APPEND cases "  -L:libmysofa1:${arch}) printf '/usr/share/doc/libmysofa1\\n${WORK}/pkg/share/libmysofa/${name}\\n' ;;\n")
  endforeach()
  list(LENGTH ARGN installed)
  if(installed EQUAL 1)
    string(APPEND cases "  -L:libmysofa1) printf '${WORK}/pkg/share/libmysofa/${name}\\n' ;;\n")
  elseif(installed GREATER 1)
    string(APPEND cases "  -L:libmysofa1) echo \"dpkg-query: error: --listfiles needs a valid package name but 'libmysofa1' is not: ambiguous package name 'libmysofa1' with more than one installed instance\" >&2; exit 2 ;;\n")
  endif()
  file(WRITE ${file} "#!/bin/sh\ncase \"$1:$2\" in\n  --print-architecture:) echo ${native} ;;\n${cases}  *) echo \"dpkg-query: package '$2' is not installed\" >&2; exit 1 ;;\nesac\n")
  file(CHMOD ${file} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
endfunction()

set(failures 0)
# check(<label> <expected path> <dpkg> <search dirs>)
function(check label expected dpkg dirs)
  set(VELTO_DPKG ${dpkg})
  set(VELTO_SOFA_SEARCH_DIRS ${dirs})
  velto_find_installed_sofa(found ${name})
  if(NOT found STREQUAL expected)
    message(SEND_ERROR "${label}: expected '${expected}', found '${found}'")
  else()
    message(STATUS "${label}: '${found}'")
  endif()
endfunction()

fake_dpkg(${WORK}/dpkg-native amd64 amd64)
fake_dpkg(${WORK}/dpkg-multiarch amd64 amd64 arm64)
fake_dpkg(${WORK}/dpkg-foreign-only amd64 arm64)
fake_dpkg(${WORK}/dpkg-none amd64)

check("one architecture" ${WORK}/pkg/share/libmysofa/${name} ${WORK}/dpkg-native ${WORK}/empty)
check("amd64 and arm64 installed" ${WORK}/pkg/share/libmysofa/${name} ${WORK}/dpkg-multiarch ${WORK}/empty)
# The native package is missing: dpkg lists nothing, and the folders are searched.
check("only a foreign architecture" ${WORK}/fallback/share/libmysofa/${name} ${WORK}/dpkg-foreign-only
      ${WORK}/fallback)
check("no package" ${WORK}/fallback/share/libmysofa/${name} ${WORK}/dpkg-none ${WORK}/fallback/share/libmysofa)
check("no dpkg" ${WORK}/fallback/share/libmysofa/${name} ${WORK}/no-such-dpkg ${WORK}/fallback)
check("nowhere" "" ${WORK}/dpkg-none ${WORK}/empty)
