// What a program built by Zig for an old glibc needs from us at run time
// (old_glibc.c, compiled into the Zig builds only).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The thread-exit destructors of thread_local objects where glibc has no
// __cxa_thread_atexit_impl (before 2.18): run, last registered first, when the
// thread ends. Exposed for the tests, which cannot run a glibc that old.
int velto_thread_atexit_fallback(void (*destructor)(void*), void* object, void* dso);

#ifdef __cplusplus
}
#endif
