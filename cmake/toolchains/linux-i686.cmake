# Linux i386 with Debian's cross compiler: scripts/bench's i386 build, which
# links Debian's i386 Google Benchmark (built by GCC). The shipped i386 add-in
# is Zig's (zig-i386.cmake). Its programs run natively where the kernel runs
# 32-bit code, through qemu-user where it does not (cmake/toolchains/run-i386
# decides).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELTO_LINUX_TRIPLE i686-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)

# A 64-bit time_t (and file offsets, which glibc requires with it): with the
# 32-bit one every date from 2038-01-19 on, a fiscal storage's expiry or a
# register's clock among them, failed to convert. glibc has had both since
# 2.34; nothing of ours hands a time_t or an
# off_t across the platform's boundary.
set(CMAKE_C_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
