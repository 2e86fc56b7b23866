# Linux i386 for glibc 2.34 and newer, with Zig (cmake --preset linux-i386).
# Its programs run natively where the kernel runs 32-bit code, through
# qemu-user where it does not (cmake/toolchains/run-i386 decides).
#
# 2.34, not 2.17 as on the 64-bit systems: a 64-bit time_t (and file offsets,
# which glibc requires with it) came to 32-bit glibc in 2.34. With the 32-bit
# one every date from 2038-01-19 on, a fiscal storage's expiry or a register's
# clock among them, fails to convert. Nothing of ours hands a time_t or an
# off_t across the platform's boundary.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELTO_ZIG_ARCH x86)
set(VELTO_GLIBC_FLOOR 2.34)
set(VELTO_ZIG_FLAGS "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -include ${CMAKE_CURRENT_LIST_DIR}/zig/time64.h")
set(VELTO_LIBGCC_S_DIR /usr/i686-linux-gnu/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-i386)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
