# The programs as 64-bit Windows programs, built with Debian's mingw-w64 (g++-mingw-w64-x86-64). The Linux
# build does this itself with -DVANTRY_WINDOWS=ON (cmake/windows/CMakeLists.txt), in build/windows/cross.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTRY_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: its libstdc++ has std::mutex, which GoogleTest needs; linked statically, its
# thread library needs no DLL either.
set(CMAKE_C_COMPILER ${VANTRY_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTRY_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTRY_MINGW_PREFIX}-windres)

# Headers and libraries come from the Windows target's own tree only; programs (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VANTRY_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
