# Linux ARM64 with Debian's cross compiler (cmake --preset linux-arm64). Its
# programs run under qemu-user with the cross C library.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VELTO_LINUX_TRIPLE aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${VELTO_LINUX_TRIPLE})
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
