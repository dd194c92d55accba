# Cross-building the Windows program with Debian's MinGW-w64 (posix threads): 64-bit, static.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TB_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TB_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TB_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TB_MINGW_TRIPLE}-windres)
# The libraries built for Windows (scripts/windows-libs) come before the system's MinGW root.
if(NOT TB_WINDOWS_DEPS)
  get_filename_component(TB_WINDOWS_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/windows/deps ABSOLUTE)
endif()
set(CMAKE_FIND_ROOT_PATH ${TB_WINDOWS_DEPS} /usr/${TB_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Static archives only: the Windows platform module puts import libraries (.dll.a) first after
# this file is read; the override below is read after it.
set(CMAKE_USER_MAKE_RULES_OVERRIDE ${CMAKE_CURRENT_LIST_DIR}/mingw-w64-static.cmake)
# pkg-config sees the Windows libraries only, never the host's.
set(ENV{PKG_CONFIG_LIBDIR} "${TB_WINDOWS_DEPS}/lib/pkgconfig:${TB_WINDOWS_DEPS}/share/pkgconfig:/usr/${TB_MINGW_TRIPLE}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
