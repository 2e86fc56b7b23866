/* A host in plain C that drives the add-in through raw vtable slots.
 *
 * Nothing here comes from the project's C++ declarations: the variant layout,
 * the slot numbers and the host objects are written down from the platform's
 * binary facts for Linux x86_64, so a slip in our C++ declarations shows up as
 * a failure here instead of agreeing with itself. */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <locale.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

/* ---- The platform's variant: 64 bytes, the type code at offset 60. */
typedef struct Variant {
    union {
        int32_t lVal;
        bool bVal;
        double dblVal;
        struct {
            char16_t* pwstrVal;
            uint32_t wstrLen;
        } text;
        unsigned char raw[56];
    } value;
    uint32_t cbElements;
    uint16_t vt;
} Variant;

_Static_assert(sizeof(Variant) == 64, "variant size");
_Static_assert(offsetof(Variant, value.text.wstrLen) == 8, "wstrLen offset");
_Static_assert(offsetof(Variant, cbElements) == 56, "cbElements offset");
_Static_assert(offsetof(Variant, vt) == 60, "vt offset");

enum { VT_EMPTY = 0, VT_I4 = 3, VT_BOOL = 11, VT_PWSTR = 22 };

/* ---- Slot numbers (Linux: slots 0 and 1 are the two destructors). */
enum {
    SLOT_ALLOC_MEMORY = 2,
    SLOT_FREE_MEMORY = 3,
    SLOT_SET_EVENT_BUFFER_DEPTH = 6,
    SLOT_CONNECTION_COUNT = 12,
    SLOT_INIT = 2,
    SLOT_SET_MEM_MANAGER = 3,
    SLOT_GET_INFO = 4,
    SLOT_REGISTER_EXTENSION_AS = 2,
    SLOT_FIND_PROP = 4,
    SLOT_GET_PROP_VAL = 6,
    SLOT_FIND_METHOD = 11,
    SLOT_GET_N_PARAMS = 13,
    SLOT_CALL_AS_FUNC = 17,
    SLOT_SET_LOCALE = 2,
};

/* Offsets of the three interfaces inside the component object. */
enum { OFFSET_INIT_DONE = 0, OFFSET_LANGUAGE_EXTENDER = 8, OFFSET_LOCALE = 16 };

typedef void (*Slot)(void);

static Slot slotOf(void* iface, int slot) {
    return (*(Slot**)iface)[slot];
}
static void* interfaceAt(void* object, int offset) {
    return (char*)object + offset;
}

/* ---- Host objects: a vtable pointer first, like any C++ object. */
typedef struct MemoryManager {
    const Slot* vtable;
    void* blocks[64];
    int count;
} MemoryManager;

static void noDestructor(void* self) {
    (void)self;
}

static bool allocMemory(MemoryManager* self, void** block, unsigned long bytes) {
    if (self->count == 64) {
        *block = NULL;
        return false;
    }
    *block = malloc(bytes);
    self->blocks[self->count++] = *block;
    return *block != NULL;
}

static void freeMemory(MemoryManager* self, void** block) {
    (void)self;
    (void)block;
}

static const Slot kMemoryVtable[] = {(Slot)noDestructor, (Slot)noDestructor, (Slot)allocMemory,
                                     (Slot)freeMemory};

typedef struct Connection {
    const Slot* vtable;
    long depth;
    int calls;
} Connection;

static bool setEventBufferDepth(Connection* self, long depth) {
    self->depth = depth;
    self->calls++;
    return true;
}

static bool otherConnectionSlot(void* self) {
    (void)self;
    return false;
}

static Slot kConnectionVtable[SLOT_CONNECTION_COUNT];

/* ---- Checks. */
static int passed;
static int failed;

static void check(bool condition, const char* what) {
    if (condition) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

static size_t textLength(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

static bool sameText(const char16_t* actual, const char16_t* expected) {
    if (actual == NULL) {
        return false;
    }
    size_t n = textLength(expected);
    return textLength(actual) == n && memcmp(actual, expected, n * sizeof(char16_t)) == 0;
}

static bool variantHasText(const Variant* v, const char16_t* expected) {
    return v->vt == VT_PWSTR && v->value.text.wstrLen == textLength(expected) &&
           sameText(v->value.text.pwstrVal, expected);
}

typedef const char16_t* (*GetClassNamesFn)(void);
typedef long (*GetClassObjectFn)(const char16_t*, void**);
typedef long (*DestroyObjectFn)(void**);
typedef int (*SetPlatformCapabilitiesFn)(int);

typedef bool (*InitFn)(void*, void*);
typedef long (*GetInfoFn)(void*);
typedef bool (*RegisterExtensionAsFn)(void*, char16_t**);
typedef long (*FindByNameFn)(void*, const char16_t*);
typedef bool (*GetPropValFn)(void*, long, Variant*);
typedef long (*GetNParamsFn)(void*, long);
typedef bool (*CallAsFuncFn)(void*, long, Variant*, Variant*, long);
typedef void (*SetLocaleFn)(void*, const char16_t*);

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: c_host <add-in library>\n");
        return 2;
    }
    /* The add-in logs into the temporary folder: give it one of our own. */
    const char* base = getenv("TMPDIR");
    char folder[512];
    snprintf(folder, sizeof folder, "%s/velto-c-host-XXXXXX", base && *base ? base : "/tmp");
    if (mkdtemp(folder) == NULL) {
        perror("mkdtemp");
        return 2;
    }
    setenv("TMPDIR", folder, 1);
    char logFile[600];
    snprintf(logFile, sizeof logFile, "%s/veltoAddInNativeLog.txt", folder);

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 2;
    }
    GetClassNamesFn getClassNames = (GetClassNamesFn)dlsym(library, "GetClassNames");
    GetClassObjectFn getClassObject = (GetClassObjectFn)dlsym(library, "GetClassObject");
    DestroyObjectFn destroyObject = (DestroyObjectFn)dlsym(library, "DestroyObject");
    SetPlatformCapabilitiesFn setCapabilities =
        (SetPlatformCapabilitiesFn)dlsym(library, "SetPlatformCapabilities");
    check(getClassNames && getClassObject && destroyObject && setCapabilities, "four exports");
    if (!getClassNames || !getClassObject || !destroyObject || !setCapabilities) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    for (int i = 0; i < SLOT_CONNECTION_COUNT; ++i) {
        kConnectionVtable[i] = (Slot)otherConnectionSlot;
    }
    kConnectionVtable[0] = (Slot)noDestructor;
    kConnectionVtable[1] = (Slot)noDestructor;
    kConnectionVtable[SLOT_SET_EVENT_BUFFER_DEPTH] = (Slot)setEventBufferDepth;
    MemoryManager memory = {kMemoryVtable, {0}, 0};
    Connection connection = {kConnectionVtable, 0, 0};

    check(setCapabilities(3) == 1, "SetPlatformCapabilities answers 1");
    check(sameText(getClassNames(), u"VeltoAddInNative"), "GetClassNames");

    void* object = NULL;
    check(getClassObject(u"VeltoAddInNative", &object) != 0 && object != NULL, "GetClassObject");
    if (object == NULL) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    void* initDone = interfaceAt(object, OFFSET_INIT_DONE);
    void* extender = interfaceAt(object, OFFSET_LANGUAGE_EXTENDER);
    void* locale = interfaceAt(object, OFFSET_LOCALE);

    check(((InitFn)slotOf(initDone, SLOT_INIT))(initDone, &connection), "Init");
    check(connection.calls == 1 && connection.depth == 100, "Init sets the event buffer to 100");
    check(((InitFn)slotOf(initDone, SLOT_SET_MEM_MANAGER))(initDone, &memory), "setMemManager");
    check(((GetInfoFn)slotOf(initDone, SLOT_GET_INFO))(initDone) == 4007, "GetInfo 4007");

    char16_t* extension = NULL;
    check(
        ((RegisterExtensionAsFn)slotOf(extender, SLOT_REGISTER_EXTENSION_AS))(extender, &extension),
        "RegisterExtensionAs");
    check(sameText(extension, u"VeltoAddIn2"), "extension name VeltoAddIn2");

    FindByNameFn findMethod = (FindByNameFn)slotOf(extender, SLOT_FIND_METHOD);
    check(findMethod(extender, u"GetVersion") == 2, "FindMethod GetVersion");
    check(findMethod(extender, u"ПолучитьНомерВерсии") == 2, "FindMethod ПолучитьНомерВерсии");
    check(((GetNParamsFn)slotOf(extender, SLOT_GET_N_PARAMS))(extender, 35) == 4,
          "GetNParams(35) is 4");

    CallAsFuncFn callAsFunc = (CallAsFuncFn)slotOf(extender, SLOT_CALL_AS_FUNC);
    Variant result;
    Variant params[2];
    memset(&result, 0, sizeof result);
    memset(params, 0, sizeof params);
    check(callAsFunc(extender, 0, &result, params, 1), "CallAsFunc(0) answers true");
    check(result.vt == VT_BOOL && !result.value.bVal, "CallAsFunc(0) returns false");

    memset(&result, 0, sizeof result);
    memset(params, 0, sizeof params);
    params[1].vt = VT_I4;
    params[1].value.lVal = 77;
    check(callAsFunc(extender, 5, &result, params, 2), "CallAsFunc(GetLastError) answers true");
    check(result.vt == VT_I4 && result.value.lVal == -99, "GetLastError returns -99");
    check(variantHasText(&params[0], u"Метод не поддерживается"), "GetLastError text in P[0]");
    check(params[1].vt == VT_I4 && params[1].value.lVal == 77, "P[1] left alone");

    memset(&result, 0, sizeof result);
    check(callAsFunc(extender, 2, &result, NULL, 0), "CallAsFunc(GetVersion) answers true");
    check(variantHasText(&result, u"1.0.0.32"), "GetVersion text");

    check(((FindByNameFn)slotOf(extender, SLOT_FIND_PROP))(extender, u"DeviceInfo") == 0,
          "FindProp DeviceInfo");
    Variant property;
    memset(&property, 0, sizeof property);
    check(((GetPropValFn)slotOf(extender, SLOT_GET_PROP_VAL))(extender, 0, &property),
          "GetPropVal(0)");
    check(variantHasText(&property, u"1.0.0.32"), "property value 1.0.0.32");

    ((SetLocaleFn)slotOf(locale, SLOT_SET_LOCALE))(locale, u"C.UTF-8");
    const char* numeric = setlocale(LC_NUMERIC, NULL);
    check(numeric != NULL && strcmp(numeric, "C.UTF-8") == 0, "SetLocale switches the process");

    check(destroyObject(&object) == 0 && object == NULL, "DestroyObject");
    check(destroyObject(&object) == -1, "DestroyObject on an empty slot");

    for (int i = 0; i < memory.count; ++i) {
        free(memory.blocks[i]);
    }
    check(access(logFile, F_OK) == 0, "the log lands in the temporary folder");
    unlink(logFile);
    rmdir(folder);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
