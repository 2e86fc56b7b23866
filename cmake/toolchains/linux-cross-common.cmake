# Shared part of the Linux cross toolchains (Debian's cross compilers); the
# per-target files set VELTO_LINUX_TRIPLE, CMAKE_SYSTEM_PROCESSOR and
# CMAKE_CROSSCOMPILING_EMULATOR first.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${VELTO_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELTO_LINUX_TRIPLE}-g++)

# Headers and libraries of the target only, never the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${VELTO_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
