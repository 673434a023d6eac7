# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo is one static binary: the C library, the C++ runtime and Boost are
# inside it. It is static-pie, so that its address is still randomized, where
# the C library has the start files for that (rcrt1.o); plain static where it
# has not (Debian 12's armhf). KEYINFO_SHARED=ON links everything shared.
include(CheckCXXSourceCompiles)

if(NOT KEYINFO_SHARED)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" KEYINFO_LINKS_STATIC_PIE)
  # Packed relative relocations: the start-up code that relocates a
  # static-pie keyinfo in place reads a kilobyte of them instead of 120 KiB.
  # Only where the linker makes them: Debian 12's linker for ARM warns that
  # it ignores them.
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie LINKER:-z,pack-relative-relocs)
  check_cxx_source_compiles("int main() { return 0; }" KEYINFO_PACKS_RELATIVE_RELOCS FAIL_REGEX "warning")
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
endif()

# static-pie, static or shared, as the target allows and the build asks.
if(KEYINFO_SHARED)
  set(KEYINFO_LINK_MODE shared)
elseif(KEYINFO_LINKS_STATIC_PIE)
  set(KEYINFO_LINK_MODE static-pie)
else()
  set(KEYINFO_LINK_MODE static)
endif()

# Links `target` as KEYINFO_LINK_MODE says. A static link also writes the
# linker's map, TARGET.map beside the binary: the archive members and start
# files it took, from which a package names what it carries (debian/rules).
function(keyinfo_link_statically target)
  if(NOT KEYINFO_LINK_MODE STREQUAL shared)
    target_link_options(${target} PRIVATE LINKER:-Map=$<TARGET_FILE:${target}>.map)
  endif()
  if(KEYINFO_LINK_MODE STREQUAL static-pie)
    target_link_options(${target} PRIVATE -static-pie)
    if(KEYINFO_PACKS_RELATIVE_RELOCS)
      target_link_options(${target} PRIVATE LINKER:-z,pack-relative-relocs)
    endif()
  elseif(KEYINFO_LINK_MODE STREQUAL static)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()
