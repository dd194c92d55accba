# Read by the MinGW toolchain file's CMAKE_USER_MAKE_RULES_OVERRIDE, after the platform module.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
