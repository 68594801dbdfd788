# Installs a manual page the way Debian keeps them: compressed with gzip,
# without a time stamp (gzip -n), so the package builds the same each time.
include(GNUInstallDirs)
find_program(GZIP gzip REQUIRED)

function(marend_install_manpage source section)
  get_filename_component(name "${source}" NAME)
  set(compressed "${CMAKE_CURRENT_BINARY_DIR}/${name}.gz")
  add_custom_command(OUTPUT "${compressed}"
    COMMAND ${GZIP} -9n -c "${CMAKE_CURRENT_SOURCE_DIR}/${source}" > "${compressed}"
    DEPENDS "${source}")
  add_custom_target(manpage_${name} ALL DEPENDS "${compressed}")
  install(FILES "${compressed}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
