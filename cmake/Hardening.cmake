# Debian's hardening for every build: what dpkg-buildflags gives on Debian 12
# (stack protector, format checks, RELRO, and _FORTIFY_SOURCE wherever the
# build optimizes, as it needs optimization and glibc warns without it), its
# optional immediate binding (hardening=+bindnow), and the control-flow
# protection that later Debian releases add. The flags go before any that a
# packager passes in CMAKE_CXX_FLAGS or CXXFLAGS, so that the packager's win
# where the two differ.
string(PREPEND CMAKE_CXX_FLAGS
  "-fstack-protector-strong -Wformat -Werror=format-security -fcf-protection ")
string(PREPEND CMAKE_EXE_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now ")
if(NOT KEYINFO_FUZZ)  # the fuzz build's AddressSanitizer checks more than _FORTIFY_SOURCE would
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
