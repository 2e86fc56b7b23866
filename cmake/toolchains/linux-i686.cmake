# Linux i386 with Debian's cross compiler (cmake --preset linux-i386). Its
# programs run natively where the kernel runs 32-bit code, through qemu-user
# where it does not (cmake/toolchains/run-i386 decides).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELTO_LINUX_TRIPLE i686-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
