# SPDX-FileCopyrightText: 2026 keyinfo maintainers
# SPDX-License-Identifier: MIT
# Debian's hardening for every build: what dpkg-buildflags gives on Debian 12
# for every architecture (stack protector, format checks, RELRO, and
# _FORTIFY_SOURCE wherever the build optimizes, as it needs optimization and
# glibc warns without it), its optional immediate binding (hardening=+bindnow),
# and the branch protection that later Debian releases add where the target
# has it: -fcf-protection on x86, -mbranch-protection=standard on arm64. Each
# of those two is added only where the compiler accepts it.
#
# The flags go before any that a packager passes (CXXFLAGS, CPPFLAGS, LDFLAGS
# or CMAKE_CXX_FLAGS), so that the packager's win where the two differ; and
# when the packager sets _FORTIFY_SOURCE, ours is left out, since defining it
# twice with different levels is an error under -Werror.
include(CheckCXXCompilerFlag)

set(keyinfo_hardening "-fstack-protector-strong -Wformat -Werror=format-security")
# With -Werror: clang takes another target's flag with a mere warning.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag IN ITEMS -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "KEYINFO_ACCEPTS${flag}" accepted)
  check_cxx_compiler_flag(${flag} ${accepted})
  if(${accepted})
    string(APPEND keyinfo_hardening " ${flag}")
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)
string(PREPEND CMAKE_CXX_FLAGS "${keyinfo_hardening} ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ")
# The fuzz build's AddressSanitizer checks more than _FORTIFY_SOURCE would.
if(NOT KEYINFO_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()

# 64-bit file offsets and times on every target, 32-bit ones included: a log
# past 2 GiB and log times past 2038. src/common/platform_types.h checks that
# they took effect.
add_compile_definitions(_FILE_OFFSET_BITS=64 _TIME_BITS=64)
