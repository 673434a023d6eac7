# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo for Debian's s390x (64-bit IBM Z, big-endian): bash scripts/cross-build.sh s390x
set(KEYINFO_DEBIAN_ARCH s390x)
set(KEYINFO_GNU_TYPE s390x-linux-gnu)
set(KEYINFO_QEMU_ARCH s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake)
