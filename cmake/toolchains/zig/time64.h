/* Included first in every file of the Zig i386 build (zig-i386.cmake), which
 * uses glibc's 64-bit time_t.
 *
 * The glibc headers Zig ships declare fcntl for it as
 * `extern int __REDIRECT (fcntl, (...), __fcntl_time64) __THROW;`, which a
 * C++ compiler refuses: __THROW is `noexcept (true)` there, and it may not
 * follow the asm label the redirect puts before it. Read once without it (the
 * header guard keeps it so), fcntl is declared as C declares it.
 *
 * Zig's libc++ comes compiled with the 32-bit time_t: its
 * system_clock::from_time_t takes, and to_time_t gives, a 32-bit one, while
 * our side passes and expects 64 bits (a call of the first did not link; the
 * second would have returned half a value). Both names lead to 64-bit forms
 * of ours instead (src/runtime/time64_chrono.cpp). */
#if defined(__cplusplus) && !defined(VELTO_ZIG_TIME64_H)
#define VELTO_ZIG_TIME64_H
#include <sys/cdefs.h>
#pragma push_macro("__THROW")
#undef __THROW
#define __THROW
#include <fcntl.h>
#pragma pop_macro("__THROW")

#define from_time_t velto_from_time_t64
#define to_time_t velto_to_time_t64
#endif
