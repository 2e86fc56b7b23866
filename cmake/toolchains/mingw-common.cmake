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

# Windows 7 SP1 / Server 2008 R2, the oldest the platform's supported releases
# run on, for our code and the libraries alike: the headers then declare less of
# what came later (MinGW-w64 defaults to Windows 10), and curl picks its code
# for that system. tests/release/windows_floor.py checks what the binaries import.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0601 -DWINVER=0x0601")

# Headers and libraries of the target only, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
