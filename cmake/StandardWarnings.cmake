# Every target links keyinfo_warnings, so the whole project builds with one set of warnings.
add_library(keyinfo_warnings INTERFACE)
target_compile_options(keyinfo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
  -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual)
if(KEYINFO_WERROR)
  target_compile_options(keyinfo_warnings INTERFACE -Werror)
endif()
