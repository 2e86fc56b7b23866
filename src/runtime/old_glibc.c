// Zig links a program against the symbol lists of an old glibc, but its C++
// runtime and its copy of glibc's static parts assume a newer one. These fill
// the gaps, in every binary of the Zig builds.
#define _GNU_SOURCE
#include "runtime/old_glibc.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <features.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/stat.h>

#define VELTO_HIDDEN __attribute__((visibility("hidden")))

#if __GLIBC__ == 2 && __GLIBC_MINOR__ < 33
// Before 2.33 glibc exported no stat, fstat, lstat or fstatat: its headers
// turned them into calls of __xstat64 and the like. Zig builds them from
// glibc's sources into the binary instead, as direct system calls whose errno
// is one of their own, not the C library's: a failed stat left errno as it
// was, and std::filesystem took the stale value for the error. glibc's own
// functions set the real errno.
#if defined(__x86_64__)
#define VELTO_STAT_VER 1  // _STAT_VER_LINUX
#elif defined(__aarch64__)
#define VELTO_STAT_VER 0  // the generic layout's only version
#else
#error "the stat layout version of this processor is not known"
#endif

extern int __xstat64(int version, const char* path, struct stat64* buffer);
extern int __lxstat64(int version, const char* path, struct stat64* buffer);
extern int __fxstat64(int version, int fd, struct stat64* buffer);
extern int __fxstatat64(int version, int dir, const char* path, struct stat64* buffer, int flags);

// On these 64-bit processors struct stat and struct stat64 are one layout.
_Static_assert(sizeof(struct stat) == sizeof(struct stat64), "stat and stat64 differ");

VELTO_HIDDEN int stat(const char* path, struct stat* buffer) {
    return __xstat64(VELTO_STAT_VER, path, (struct stat64*)buffer);
}
VELTO_HIDDEN int stat64(const char* path, struct stat64* buffer) {
    return __xstat64(VELTO_STAT_VER, path, buffer);
}
VELTO_HIDDEN int lstat(const char* path, struct stat* buffer) {
    return __lxstat64(VELTO_STAT_VER, path, (struct stat64*)buffer);
}
VELTO_HIDDEN int lstat64(const char* path, struct stat64* buffer) {
    return __lxstat64(VELTO_STAT_VER, path, buffer);
}
VELTO_HIDDEN int fstat(int fd, struct stat* buffer) {
    return __fxstat64(VELTO_STAT_VER, fd, (struct stat64*)buffer);
}
VELTO_HIDDEN int fstat64(int fd, struct stat64* buffer) {
    return __fxstat64(VELTO_STAT_VER, fd, buffer);
}
VELTO_HIDDEN int fstatat(int dir, const char* path, struct stat* buffer, int flags) {
    return __fxstatat64(VELTO_STAT_VER, dir, path, (struct stat64*)buffer, flags);
}
VELTO_HIDDEN int fstatat64(int dir, const char* path, struct stat64* buffer, int flags) {
    return __fxstatat64(VELTO_STAT_VER, dir, path, buffer, flags);
}
#endif

// ---- destructors of thread_local objects ------------------------------------
//
// libc++abi registers them through __cxa_thread_atexit_impl, which glibc has
// from 2.18 on. Where the running glibc has it, it does the work (it also keeps
// the library loaded until the destructors have run); otherwise a thread-exit
// list of our own, on a pthread key, runs them.

struct ThreadExitEntry {
    void (*destructor)(void*);
    void* object;
    void* library;  // a reference taken on the library, dropped after the destructor
    struct ThreadExitEntry* next;
};

static pthread_key_t threadExitKey;
static int threadExitKeyMade;
static pthread_once_t threadExitOnce = PTHREAD_ONCE_INIT;

static void runThreadExitList(void* head) {
    struct ThreadExitEntry* entry = head;
    while (entry != NULL) {
        // A destructor may register more: they run too, before the older ones.
        pthread_setspecific(threadExitKey, NULL);
        entry->destructor(entry->object);
        struct ThreadExitEntry* more = pthread_getspecific(threadExitKey);
        struct ThreadExitEntry* next = entry->next;
        if (entry->library != NULL) {
            dlclose(entry->library);
        }
        free(entry);
        if (more != NULL) {
            struct ThreadExitEntry* last = more;
            while (last->next != NULL) {
                last = last->next;
            }
            last->next = next;
            next = more;
        }
        entry = next;
    }
    pthread_setspecific(threadExitKey, NULL);
}

static void makeThreadExitKey(void) {
    threadExitKeyMade = pthread_key_create(&threadExitKey, runThreadExitList) == 0;
}

// A reference on the library that holds `code`, so that it stays loaded while a
// destructor of its is pending (NULL for the program itself).
static void* holdLibraryOf(void* code) {
    Dl_info info;
    if (dladdr(code, &info) == 0 || info.dli_fname == NULL || info.dli_fname[0] == '\0') {
        return NULL;
    }
    return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

int velto_thread_atexit_fallback(void (*destructor)(void*), void* object, void* dso) {
    (void)dso;
    pthread_once(&threadExitOnce, makeThreadExitKey);
    if (!threadExitKeyMade) {
        return -1;
    }
    struct ThreadExitEntry* entry = malloc(sizeof *entry);
    if (entry == NULL) {
        return -1;
    }
    entry->destructor = destructor;
    entry->object = object;
    entry->library = holdLibraryOf((void*)destructor);
    entry->next = pthread_getspecific(threadExitKey);
    if (pthread_setspecific(threadExitKey, entry) != 0) {
        if (entry->library != NULL) {
            dlclose(entry->library);
        }
        free(entry);
        return -1;
    }
    return 0;
}

#if __GLIBC__ == 2 && __GLIBC_MINOR__ < 18
typedef int (*ThreadAtExit)(void (*)(void*), void*, void*);
static ThreadAtExit systemThreadAtExit;
static pthread_once_t systemThreadAtExitOnce = PTHREAD_ONCE_INIT;

static void findSystemThreadAtExit(void) {
    systemThreadAtExit = (ThreadAtExit)dlsym(RTLD_NEXT, "__cxa_thread_atexit_impl");
}

VELTO_HIDDEN int __cxa_thread_atexit_impl(void (*destructor)(void*), void* object, void* dso) {
    pthread_once(&systemThreadAtExitOnce, findSystemThreadAtExit);
    if (systemThreadAtExit != NULL) {
        return systemThreadAtExit(destructor, object, dso);
    }
    return velto_thread_atexit_fallback(destructor, object, dso);
}
#endif
