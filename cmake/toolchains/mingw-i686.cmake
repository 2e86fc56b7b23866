# Windows x86 with MinGW-w64 (cmake --preset win32).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VELTO_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# A 64-bit time_t: MinGW-w64 gives 32-bit Windows a 32-bit one unless asked,
# and with it every date from 2038-01-19 on failed to convert (the C runtime's
# 64-bit functions are in msvcrt.dll since Windows 2000). Nothing of ours hands
# a time_t across the platform's boundary. Debian's MinGW threads library was
# built with the 32-bit one and reads a 32-bit timespec: a pause or a timed wait
# of the C++ library (sleep_for, wait_for) goes wrong here, so the add-in has
# none (the layering check holds that) and the tests pause with
# velto::test::pause.
string(APPEND CMAKE_C_FLAGS_INIT " -D__MINGW_USE_VC2005_COMPAT")
string(APPEND CMAKE_CXX_FLAGS_INIT " -D__MINGW_USE_VC2005_COMPAT")
