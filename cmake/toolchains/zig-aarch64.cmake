# Linux ARM64 for glibc 2.17 (the first glibc for ARM64) and newer, with Zig
# (cmake --preset linux-arm64). Its programs run under qemu-user with Debian's
# ARM64 C library.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELTO_ZIG_ARCH aarch64)
set(VELTO_GLIBC_FLOOR 2.17)
set(VELTO_LIBGCC_S_DIR /usr/aarch64-linux-gnu/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/zig-common.cmake)
