// What the add-in gives back when the host unloads it.
//
// The C++ library is linked in statically, and at load it sets aside a buffer
// (some 70 KB) for exceptions thrown when memory runs out, which it never
// frees: it expects to live as long as the process. The add-in does not, so a
// host that unloads it and loads it again would lose one buffer per load. GCC's
// library frees it on request through __gnu_cxx::__freeres, which it exports
// for leak checkers; nothing runs in the add-in after its destructors.
#include <version>  // says which C++ library this is

#if defined(__GLIBCXX__) && defined(__linux__)

namespace __gnu_cxx {
void __freeres() noexcept;
}

namespace {

__attribute__((destructor)) void releaseCxxRuntimeBuffers() {
    __gnu_cxx::__freeres();
}

}  // namespace

#endif
