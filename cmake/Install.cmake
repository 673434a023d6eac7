# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# What `cmake --install` puts where, and the Debian package built from it
# with `cpack -G DEB`.
include(GNUInstallDirs)

install(TARGETS keyinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as Debian strips binaries (the package, or `cmake --install --strip`):
# no symbols, and no .comment or .note section.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/keyinfo\")
  endif()")

# Fills the project version into a document's template, then compresses it
# reproducibly (no name or time stamp in the gzip header) into BUILD_DIR/NAME.gz.
function(keyinfo_gzipped_document template name)
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${name} @ONLY)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz
    COMMAND gzip -9nkf ${CMAKE_CURRENT_BINARY_DIR}/${name}
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${name}
    VERBATIM)
endfunction()
keyinfo_gzipped_document(man/keyinfo.1.in keyinfo.1)
keyinfo_gzipped_document(packaging/changelog.in changelog)
add_custom_target(keyinfo_documents ALL
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian must be told about a static keyinfo, static-pie or not.
if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides.${KEYINFO_LINK_MODE})
  install(FILES packaging/lintian-overrides.${KEYINFO_LINK_MODE}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME keyinfo)
endif()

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
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the binary by dpkg-shlibdeps: none for a static one
if(CMAKE_CROSSCOMPILING)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${KEYINFO_DEBIAN_ARCH})  # not this machine's
endif()
if(NOT KEYINFO_SHARED)
  include(cmake/DebBuiltUsing.cmake)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
