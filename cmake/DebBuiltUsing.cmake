# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Run by CPack after it has made the Debian package: adds the Built-Using
# field, which CPack cannot write, to the package's control file.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(tree "${package}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${tree}/DEBIAN/control" control)
  string(REPLACE "\nDescription:" "\nBuilt-Using: ${CPACK_KEYINFO_BUILT_USING}\nDescription:" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package}"
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${tree}")
endforeach()
