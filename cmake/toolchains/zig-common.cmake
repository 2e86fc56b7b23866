# Shared part of the Zig toolchains of the shipped Linux builds (presets
# release, linux-arm64, linux-i386). The per-target files set
# CMAKE_SYSTEM_PROCESSOR, VELTO_ZIG_ARCH and VELTO_GLIBC_FLOOR first.
#
# Zig links against the symbol lists of the glibc named in its target (it ships
# one per glibc version), not against the build machine's C library, and brings
# its own libc++, linked in statically: an add-in built here loads on every
# system with that glibc or a newer one. Debian's g++ links the newest symbol
# versions of this machine's glibc instead (arc4random@GLIBC_2.36 through
# std::random_device, pthread_create@GLIBC_2.34), which every older system's
# loader refuses.
#
# Even the x86_64 build counts as a cross build: nothing of the build machine's
# /usr/include or /usr/lib may reach it, so it takes the same copies of
# GoogleTest, cpp-httplib and nlohmann-json as the other targets.
set(CMAKE_SYSTEM_NAME Linux)
set(VELTO_ZIG_TARGET ${VELTO_ZIG_ARCH}-linux-gnu.${VELTO_GLIBC_FLOOR})
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/${VELTO_ZIG_TARGET}-cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig/${VELTO_ZIG_TARGET}-c++)
set(CMAKE_AR ${CMAKE_CURRENT_LIST_DIR}/zig/ar CACHE FILEPATH "zig ar")
set(CMAKE_RANLIB ${CMAKE_CURRENT_LIST_DIR}/zig/ranlib CACHE FILEPATH "zig ranlib")
# binutils reads an ELF file of any processor; the tests read the add-in with them.
set(CMAKE_NM nm CACHE FILEPATH "nm")
set(CMAKE_READELF readelf CACHE FILEPATH "readelf")

# Zig emits debug information even without -g, and its libc++ brings its own
# along: -g0 for ours, stripped at the link for the rest (3.6 MB of add-in
# otherwise, 1.2 MB so).
set(CMAKE_C_FLAGS_INIT "-g0 ${VELTO_ZIG_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-g0 ${VELTO_ZIG_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-s")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-s")

# GCC's unwinder (libgcc_s.so.1, on every glibc system: glibc loads it itself)
# in place of Zig's static libunwind, which cannot unwind an exception that a
# host built by GCC throws through the add-in's frames. Linked by its path, the
# one of the target's C runtime on this machine (Debian's libgcc-s1 packages).
set(VELTO_LIBGCC_S ${VELTO_LIBGCC_S_DIR}/libgcc_s.so.1)

# Nothing of the build machine's libraries or headers, ever.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/zig/no-sysroot)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
