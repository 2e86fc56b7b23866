# Shared part of the MinGW-w64 cross toolchains; the per-target files set
# VELTO_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
#
# The -posix variants of Debian's MinGW-w64: the default (-win32) GCC library
# has no std::mutex, std::thread or std::condition_variable. Their libraries
# (libgcc, libstdc++, winpthread) are linked statically into everything we
# build, so a binary needs nothing on the Windows machine but system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${VELTO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELTO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELTO_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
