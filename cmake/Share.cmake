# velto-render's data under share/: the man page (help2man, from the tool's
# own --help, so it cannot fall behind the options), bash completion, the
# example scenes and the scene format's JSON Schema.
#   P/share/man/man1/velto-render.1
#   P/share/bash-completion/completions/velto-render
#   P/share/velto/scenes/*.json, P/share/velto/scene.schema.json
set(velto_share_src ${PROJECT_SOURCE_DIR}/tools/velto-render/share)

find_program(VELTO_HELP2MAN help2man)
if(VELTO_HELP2MAN)
  set(velto_man_page ${PROJECT_BINARY_DIR}/velto-render.1)
  # --version-string: the page is made from --help alone, whatever --version prints.
  add_custom_command(OUTPUT ${velto_man_page}
    COMMAND ${VELTO_HELP2MAN} --no-info --no-discard-stderr --version-string=${PROJECT_VERSION}
            --include=${velto_share_src}/velto-render.h2m --output=${velto_man_page} $<TARGET_FILE:velto-render>
    COMMAND ${CMAKE_COMMAND} -DPAGE=${velto_man_page} -P ${PROJECT_SOURCE_DIR}/cmake/ManLineBreaks.cmake
    DEPENDS velto-render ${velto_share_src}/velto-render.h2m ${PROJECT_SOURCE_DIR}/cmake/ManLineBreaks.cmake
    COMMENT "Writing the velto-render man page"
    VERBATIM)
  add_custom_target(velto-render-man ALL DEPENDS ${velto_man_page})
  install(FILES ${velto_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  velto_debian_hint(hint help2man PROGRAM)
  message(NOTICE "velto: velto-render's man page not built: no help2man ${hint}")
endif()

install(FILES ${velto_share_src}/velto-render.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velto-render)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/scenes/ DESTINATION ${VELTO_INSTALL_SHAREDIR}/scenes
  FILES_MATCHING PATTERN "*.json")
install(FILES ${velto_share_src}/scene.schema.json DESTINATION ${VELTO_INSTALL_SHAREDIR})
