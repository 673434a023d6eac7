# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo for Debian's armhf (32-bit ARM with hardware floating point): bash scripts/cross-build.sh armhf
set(KEYINFO_DEBIAN_ARCH armhf)
set(KEYINFO_GNU_TYPE arm-linux-gnueabihf)
set(KEYINFO_QEMU_ARCH arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake)
