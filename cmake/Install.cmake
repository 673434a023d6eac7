# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# What `cmake --install` puts where: the binary, its man page, the example
# keys, the journal's catalog of keyinfo's messages, where journalctl
# looks for it (PREFIX/lib/systemd/catalog: /usr or /usr/local), the
# node exporter's textfile collector (PREFIX/share/keyinfo) and its alert
# rules, an example. The Debian package adds the collector's service and
# timer (debian/keyinfo.prometheus-node-exporter-keyinfo.*). The Debian package (debian/) installs the same through
# dh_auto_install, and strips and compresses them as Debian does.
include(GNUInstallDirs)

install(TARGETS keyinfo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
configure_file(man/keyinfo.1.in ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1 @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/keyinfo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES
  examples/demo.key
  examples/end_date_not_a_date.key
  examples/version_fails_twice.key
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES catalog/keyinfo.catalog DESTINATION lib/systemd/catalog)
install(PROGRAMS monitoring/textfile-collector.sh DESTINATION ${CMAKE_INSTALL_DATADIR}/keyinfo)
install(FILES monitoring/textfile-collector.awk DESTINATION ${CMAKE_INSTALL_DATADIR}/keyinfo)
install(FILES monitoring/keyinfo.rules.yml monitoring/keyinfo.rules.test.yml
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/prometheus)
