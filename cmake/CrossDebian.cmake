# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# What the toolchain files share: a build for another architecture with
# Debian's cross compiler for KEYINFO_GNU_TYPE. The C library and the C++
# runtime for the target come with the compiler; Boost and GoogleTest from
# Debian's own packages for KEYINFO_DEBIAN_ARCH, which scripts/cross-build.sh
# unpacks into build-ARCH/sysroot beside this folder. Programs built for the
# target run under qemu-user, so that the tests run as on the target itself.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${KEYINFO_GNU_TYPE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${KEYINFO_GNU_TYPE})

get_filename_component(KEYINFO_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build-${KEYINFO_DEBIAN_ARCH}/sysroot" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH ${KEYINFO_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The test binary is linked dynamically, as natively: qemu-user finds the
# target's program loader and shared libraries where the cross compiler's
# runtime lives. keyinfo itself is static and needs none.
# The static qemu-user is qemu-ARCH-static on Debian 12, and qemu-ARCH on
# Debian 13, whose qemu-user is static.
find_program(KEYINFO_QEMU NAMES qemu-${KEYINFO_QEMU_ARCH}-static qemu-${KEYINFO_QEMU_ARCH} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KEYINFO_QEMU} -L /usr/${KEYINFO_GNU_TYPE})
