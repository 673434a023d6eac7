// SPDX-FileCopyrightText: 2026 keyinfo maintainers
// SPDX-License-Identifier: MIT
#pragma once

#include <ctime>

#include <sys/types.h>

// The log may grow past 2 GiB, and its times run past 2038, on every target,
// 32-bit ones included: the build asks for 64-bit file offsets and times
// (_FILE_OFFSET_BITS=64, _TIME_BITS=64), and a build where they did not take
// effect stops here.
static_assert(sizeof(off_t) == 8, "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64");
static_assert(sizeof(std::time_t) == 8, "time_t must be 64 bits: build with -D_TIME_BITS=64");
