// The add-in's static destructors at unload. GCC's and clang's drivers link
// crtbeginS.o into a shared library, whose destructor calls
// __cxa_finalize(&__dso_handle); Zig's links none, so the destructors of our
// static objects stayed registered after the host unloaded the add-in, and ran
// into unmapped code when the host's process exited.
extern void __cxa_finalize(void* dso);
extern void* __dso_handle;

__attribute__((destructor)) static void runStaticDestructors(void) {
    __cxa_finalize(&__dso_handle);
}
