// The four functions through which the platform finds and creates the component.
#include <new>

#include "component/component.h"
#include "component/dispatcher.h"

namespace velto {

#if defined(_WIN32)
// Exported by name through exports.def.
#define VELTO_EXPORT
#else
#define VELTO_EXPORT __attribute__((visibility("default")))
#endif

namespace {

constexpr const WCHAR_T* kClassNames = VELTO_WIDE("VeltoAddInNative");

// Stored for the platform's sake; nothing reads it.
AppCapabilities gPlatformCapabilities = eAppCapabilitiesInvalid;

void destroyComponent(IComponentBase* component) {
#if defined(_WIN32)
    // The same deleting destructor the platform itself would call.
    static_cast<IInitDoneBase*>(component)->msvcDeletingDestructor(1);
#else
    delete component;
#endif
}

}  // namespace

extern "C" {

VELTO_EXPORT const WCHAR_T* GetClassNames() {
    return kClassNames;
}

VELTO_EXPORT long GetClassObject(const WCHAR_T* /*name*/, IComponentBase** slot) {
    return guardedExport("GetClassObject", 0L, [&] {
        if (slot == nullptr || *slot != nullptr) {
            return 0L;
        }
        *slot = new innNative();
        // Never the pointer itself: a long is 32 bits on Win64.
        return 1L;
    });
}

VELTO_EXPORT long DestroyObject(IComponentBase** slot) {
    return guardedExport("DestroyObject", -1L, [&] {
        if (slot == nullptr || *slot == nullptr) {
            return -1L;
        }
        destroyComponent(*slot);
        *slot = nullptr;
        return 0L;
    });
}

VELTO_EXPORT AppCapabilities SetPlatformCapabilities(const AppCapabilities capabilities) {
    gPlatformCapabilities = capabilities;
    return eAppCapabilities1;
}

}  // extern "C"

}  // namespace velto
