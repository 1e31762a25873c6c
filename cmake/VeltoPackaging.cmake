# Installation: the module, libvelto-core, the public headers, velto-render,
# a CMake package (find_package(VeltoSpatialAudio)) and a pkg-config file.
#   P/include/velto/{spatial_audio_extension.h,spatial_audio.h,core.h}
#   P/<libdir>/libvelto-core.so*
#   P/<libdir>/velto/libvelto_spatial_audio_extension.so   (loaded with dlopen)
#   P/bin/velto-render, P/share/velto/plot_render.py (and the rest of share/: cmake/Share.cmake)
#   P/<libdir>/cmake/VeltoSpatialAudio/, P/<libdir>/pkgconfig/velto-spatial-audio.pc
#   P/share/doc/velto-spatial-audio/{README.md,LICENSE,THIRD_PARTY.md}
# and, from plugins/lv2 and plugins/gstreamer, the LV2 bundle and the
# GStreamer element. The target velto-package builds
# everything installed: `make demo` builds only part of it.
include(CMakePackageConfigHelpers)

set(VELTO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/VeltoSpatialAudio")
set(VELTO_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
# Debian's folder name rather than CMAKE_INSTALL_DOCDIR's project name.
set(VELTO_INSTALL_DOCDIR "${CMAKE_INSTALL_DATADIR}/doc/velto-spatial-audio")

# The host-facing header, as a target of its own: a host includes it and
# links libvelto-core, but never links the module.
add_library(velto_headers INTERFACE)
target_include_directories(velto_headers INTERFACE
  $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
# velto/spatial_audio.h loads the module with dlopen.
target_link_libraries(velto_headers INTERFACE ${CMAKE_DL_LIBS})
set_target_properties(velto_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(velto-core PROPERTIES EXPORT_NAME core)
set_target_properties(velto_spatial_audio_extension PROPERTIES EXPORT_NAME module)

# The module finds libvelto-core one folder up when it is loaded on its own.
set_target_properties(velto_spatial_audio_extension PROPERTIES INSTALL_RPATH "${VELTO_RPATH_ORIGIN}/..")

install(TARGETS velto_headers velto-core EXPORT VeltoSpatialAudioTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS velto_spatial_audio_extension EXPORT VeltoSpatialAudioTargets
  LIBRARY DESTINATION ${VELTO_INSTALL_MODULEDIR})
install(FILES
  ${PROJECT_SOURCE_DIR}/include/velto/spatial_audio_extension.h
  ${PROJECT_SOURCE_DIR}/include/velto/spatial_audio.h
  ${PROJECT_SOURCE_DIR}/core/include/velto/core.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/velto)

if(TARGET velto-render)
  file(RELATIVE_PATH velto_bin_to_lib "/${CMAKE_INSTALL_BINDIR}" "/${CMAKE_INSTALL_LIBDIR}")
  set_target_properties(velto-render PROPERTIES EXPORT_NAME render INSTALL_RPATH "${VELTO_RPATH_ORIGIN}/${velto_bin_to_lib}")
  install(TARGETS velto-render EXPORT VeltoSpatialAudioTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/velto-render/plot_render.py
    DESTINATION ${VELTO_INSTALL_SHAREDIR})
  include(${PROJECT_SOURCE_DIR}/cmake/Share.cmake)
endif()

# The licence and what the build embeds and links, with its terms.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/THIRD_PARTY.md
        DESTINATION ${VELTO_INSTALL_DOCDIR})

install(EXPORT VeltoSpatialAudioTargets NAMESPACE VeltoSpatialAudio::
  DESTINATION ${VELTO_INSTALL_CMAKEDIR})
# The module keeps the "lib" prefix (set above) on every platform.
set(VELTO_MODULE_FILE_NAME "libvelto_spatial_audio_extension${CMAKE_SHARED_MODULE_SUFFIX}")
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VeltoSpatialAudioConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VeltoSpatialAudioConfig.cmake
  INSTALL_DESTINATION ${VELTO_INSTALL_CMAKEDIR}
  PATH_VARS VELTO_INSTALL_MODULEDIR VELTO_INSTALL_DOCDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VeltoSpatialAudioConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/VeltoSpatialAudioConfig.cmake
  ${PROJECT_BINARY_DIR}/VeltoSpatialAudioConfigVersion.cmake
  DESTINATION ${VELTO_INSTALL_CMAKEDIR})

# pkg-config: the prefix is found from the .pc file's own place, so the file
# is right whatever prefix `cmake --install --prefix` is given.
file(RELATIVE_PATH VELTO_PC_PREFIX_FROM_PCDIR "/${VELTO_INSTALL_PKGCONFIGDIR}" "/")
string(REGEX REPLACE "/$" "" VELTO_PC_PREFIX_FROM_PCDIR "${VELTO_PC_PREFIX_FROM_PCDIR}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/velto-spatial-audio.pc.in
  ${PROJECT_BINARY_DIR}/velto-spatial-audio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velto-spatial-audio.pc DESTINATION ${VELTO_INSTALL_PKGCONFIGDIR})

# Builds whatever the rules above and the LV2 bundle's rules install (a new
# installed target joins this list): `cmake --install` copies and builds
# nothing, so after `make demo` (the module, the core library and
# velto-render only) it would miss the plug-in and the man page.
add_custom_target(velto-package)
foreach(installed velto_spatial_audio_extension velto-core velto-render velto-render-man velto-render-schema velto_lv2_plugin
                  velto_gst_plugin velto_python)
  if(TARGET ${installed})
    add_dependencies(velto-package ${installed})
  endif()
endforeach()
