# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# keyinfo for Debian's arm64 (64-bit ARM): bash scripts/cross-build.sh arm64
set(KEYINFO_DEBIAN_ARCH arm64)
set(KEYINFO_GNU_TYPE aarch64-linux-gnu)
set(KEYINFO_QEMU_ARCH aarch64)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/CrossDebian.cmake)
