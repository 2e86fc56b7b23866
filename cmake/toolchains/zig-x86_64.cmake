# Linux x86_64 for glibc 2.17 and newer, with Zig (cmake --preset release).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VELTO_ZIG_ARCH x86_64)
set(VELTO_GLIBC_FLOOR 2.17)
set(VELTO_LIBGCC_S_DIR /lib/x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
