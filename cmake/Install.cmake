# What `cmake --install` puts where, and the Debian package built from it
# with `cpack -G DEB`.
include(GNUInstallDirs)

install(TARGETS keyinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man page goes in compressed, reproducibly (no name or time stamp in the gzip header).
set(KEYINFO_MANPAGE ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1.gz)
add_custom_command(
  OUTPUT ${KEYINFO_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/man/keyinfo.1 ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1
  COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/keyinfo.1
  VERBATIM)
add_custom_target(keyinfo_manpage ALL DEPENDS ${KEYINFO_MANPAGE})
install(FILES ${KEYINFO_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES
  examples/demo.key
  examples/end_date_not_a_date.key
  examples/version_fails_twice.key
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME keyinfo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "keyinfo maintainers <keyinfo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "show what the data memory of a hardware key holds")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "keyinfo reads a hardware key's data memory (an EEPROM exposed by the\n"
  "kernel, a dump of one, or a key image) and prints its identifier, version,\n"
  "end date, diagnostic date and diagnostic code. Every key operation that\n"
  "fails is recorded in a numbered, append-only log, ./kvt_log.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends computed from the binary by dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
