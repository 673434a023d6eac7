# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# The Debian source packages whose code a static keyinfo carries, with their
# versions, as its package's Built-Using names them: the C library, the C++
# runtime and Boost, each found from the file the link takes it from.
function(keyinfo_built_using out)
  set(files)
  foreach(library IN ITEMS libc.a libm.a libstdc++.a libgcc.a libgcc_eh.a)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
                    OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND files ${file})
  endforeach()
  foreach(component IN ITEMS filesystem thread chrono date_time)
    get_target_property(file Boost::${component} LOCATION)
    list(APPEND files ${file})
  endforeach()
  if(NOT KEYINFO_SYSROOT)
    set(KEYINFO_SYSROOT -)
  endif()
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/built-using.sh ${KEYINFO_SYSROOT} ${files}
                  OUTPUT_VARIABLE sources OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${out} "${sources}" PARENT_SCOPE)
endfunction()
