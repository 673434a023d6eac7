# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Every target links keyinfo_warnings, so the whole project builds with one set of warnings.
add_library(keyinfo_warnings INTERFACE)
target_compile_options(keyinfo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual
  # GCC's notes on ARM that parameter passing changed in GCC 7.1 concern only
  # code mixed with objects of an older GCC; one compiler builds all of keyinfo.
  $<$<CXX_COMPILER_ID:GNU>:-Wno-psabi>)
if(KEYINFO_WERROR)
  target_compile_options(keyinfo_warnings INTERFACE -Werror)
endif()
