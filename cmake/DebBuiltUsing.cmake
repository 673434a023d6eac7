# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The Built-Using field of a static keyinfo's Debian package, in one place:
# the Debian source packages whose code keyinfo carries, with their versions
# (the C library, the C++ runtime and Boost, each found from the file the link
# takes it from, by packaging/built-using.sh). CPack cannot write the field:
# included by the build, this file computes it and has CPack run this same
# file after it has made the package, which then adds the field to the
# package's control file.
if(NOT CPACK_PACKAGE_FILES)
  set(keyinfo_linked)
  foreach(keyinfo_library IN ITEMS libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${keyinfo_library}
                    OUTPUT_VARIABLE keyinfo_file OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND keyinfo_linked ${keyinfo_file})
  endforeach()
  foreach(keyinfo_component IN ITEMS filesystem thread chrono date_time)
    get_target_property(keyinfo_file Boost::${keyinfo_component} LOCATION)
    list(APPEND keyinfo_linked ${keyinfo_file})
  endforeach()
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/built-using.sh ${KEYINFO_SYSROOT_ARGUMENT} ${keyinfo_linked}
                  OUTPUT_VARIABLE CPACK_KEYINFO_BUILT_USING OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_FILE})
  return()
endif()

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
