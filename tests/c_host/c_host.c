/* A host in plain C that drives the add-in through raw vtable slots.
 *
 * Nothing here comes from the project's C++ declarations: the variant layout,
 * the slot numbers, the calling conventions and the host objects are written
 * down from the platform's binary facts for each target (Linux x86_64, ARM64
 * and i386, Windows x64 and x86), so a slip in our C++ declarations shows up as a failure
 * here instead of agreeing with itself.
 *
 *   c_host LIBRARY [REGISTER_URL]
 *
 * Without an address it checks the boundary itself. With the address of a
 * register's service (the simulator) it also reads the whole method table in
 * both languages and runs a shift with a receipt, in a locale with a decimal
 * comma; a receipt before the shift is refused and GetLastError tells why. */
#if !defined(_WIN32)
#define _POSIX_C_SOURCE 200809L
#endif

#include <locale.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#include <uchar.h>
#include <unistd.h>
#endif

/* ---- The platform's facts per target. */
#if defined(_WIN32)
/* MSVC's layout: 48-byte variants (its struct tm is 36 bytes), one slot for
 * the destructor, __stdcall methods (the destructor itself is thiscall on x86). */
typedef wchar_t Unit;
/* The prefix is pasted to the first piece of a split literal only; the pieces after it take the
   same prefix when the compiler joins them, so a long text needs one W. */
#define W_LITERAL(s) L##s
#define HOSTCALL __stdcall
#if defined(_WIN64)
#define THISCALL
#define WSTRLEN_OFFSET 8
/* Each interface starts with its own 8-byte vtable pointer, so the three lie at 0, 8 and 16 inside
   the object. */
enum { OFFSET_INIT_DONE = 0, OFFSET_LANGUAGE_EXTENDER = 8, OFFSET_LOCALE = 16 };
#else
#define THISCALL __attribute__((thiscall))
#define WSTRLEN_OFFSET 4
enum { OFFSET_INIT_DONE = 0, OFFSET_LANGUAGE_EXTENDER = 4, OFFSET_LOCALE = 8 };
#endif
/* The 36 bytes of struct tm round up to 40 for the 8-byte doubles; cbElements and vt bring 46, and
   the same alignment pads that to 48. */
#define VARIANT_SIZE 48
/* Positions in the vtables, counted from 0 with the destructor in slot 0. Numbers repeat because
   they belong to different interfaces; SLOT_CONNECTION_COUNT is the size of a table, not a slot. */
enum {
    SLOT_ALLOC_MEMORY = 1,
    SLOT_FREE_MEMORY = 2,
    SLOT_SET_EVENT_BUFFER_DEPTH = 5,
    SLOT_CONNECTION_COUNT = 11,
    SLOT_INIT = 1,
    SLOT_SET_MEM_MANAGER = 2,
    SLOT_GET_INFO = 3,
    SLOT_REGISTER_EXTENSION_AS = 1,
    SLOT_FIND_PROP = 3,
    SLOT_GET_PROP_VAL = 5,
    SLOT_GET_N_METHODS = 9,
    SLOT_FIND_METHOD = 10,
    SLOT_GET_METHOD_NAME = 11,
    SLOT_GET_N_PARAMS = 12,
    SLOT_CALL_AS_FUNC = 16,
    SLOT_SET_LOCALE = 1,
};
/* Names the C library of Windows knows for its locales. */
#define PLAIN_LOCALE "C"
#define COMMA_LOCALE "Russian_Russia.1251"
#else
/* Itanium layout: two destructor slots, the default calling convention.
 * 64-byte variants on the 64-bit systems (x86_64, ARM64); 52 bytes on i386,
 * whose struct tm is 44 bytes and whose doubles sit 4-byte aligned. */
typedef char16_t Unit;
#define W_LITERAL(s) u##s
#define HOSTCALL
#define THISCALL
#if defined(__i386__)
#define WSTRLEN_OFFSET 4
#define VARIANT_SIZE 52
enum { OFFSET_INIT_DONE = 0, OFFSET_LANGUAGE_EXTENDER = 4, OFFSET_LOCALE = 8 };
#else
#define WSTRLEN_OFFSET 8
#define VARIANT_SIZE 64
enum { OFFSET_INIT_DONE = 0, OFFSET_LANGUAGE_EXTENDER = 8, OFFSET_LOCALE = 16 };
#endif
/* Each number is one above its Windows counterpart, since the second destructor slot moves every
   method down by one. A slot added to one list needs its place in the other too. */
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
    SLOT_GET_N_METHODS = 10,
    SLOT_FIND_METHOD = 11,
    SLOT_GET_METHOD_NAME = 12,
    SLOT_GET_N_PARAMS = 13,
    SLOT_CALL_AS_FUNC = 17,
    SLOT_SET_LOCALE = 2,
};
#define PLAIN_LOCALE "C.UTF-8"
#define COMMA_LOCALE "ru_RU.UTF-8"
#endif

/* Host text of a literal, also of a macro's. */
#define W(s) W_LITERAL(s)

/* The type tag sits at the end, in vt, and tells which member of the union holds the value. A
   variant filled with zeros is an empty one, because TYPE_EMPTY is 0; the calls below rely on
   memset for that. */
typedef struct Variant {
    union {
        int32_t lVal;
        bool bVal;
        double dblVal;
        struct {
            Unit* pwstrVal;
            uint32_t wstrLen;
        } text;
        /* Gives the union its full size, as the members used here are shorter than the platform's
           largest one. Without it cbElements and vt would land too early. */
        unsigned char raw[VARIANT_SIZE - 8];
    } value;
    uint32_t cbElements;
    uint16_t vt;
} Variant;

/* These stop the build when the compiler lays the variant out differently from the numbers above;
   at run time a wrong offset would only show as garbage in the answers. */
_Static_assert(sizeof(Unit) == 2, "16-bit text");
_Static_assert(sizeof(Variant) == VARIANT_SIZE, "variant size");
_Static_assert(offsetof(Variant, value.text.wstrLen) == WSTRLEN_OFFSET, "wstrLen offset");
_Static_assert(offsetof(Variant, cbElements) == VARIANT_SIZE - 8, "cbElements offset");
_Static_assert(offsetof(Variant, vt) == VARIANT_SIZE - 4, "vt offset");

enum { TYPE_EMPTY = 0, TYPE_I4 = 3, TYPE_BOOL = 11, TYPE_PWSTR = 22 };

/* Method numbers of the add-in's table. */
enum {
    METHOD_GET_VERSION = 2,
    METHOD_GET_LAST_ERROR = 5,
    METHOD_COUNT = 37,
};

/* A neutral type for table entries. C lets a function pointer be converted to another function
   type and back, but a call has to go through the real signature, so every user casts the slot
   first. */
typedef void (*Slot)(void);

/* An interface pointer leads to a word that holds the vtable's address; the method is the entry at
   that slot. The caller must pass the same interface pointer as the first argument, where a C++
   method expects its object. */
static Slot slotOf(void* iface, int slot) {
    return (*(Slot**)iface)[slot];
}
static void* interfaceAt(void* object, int offset) {
    return (char*)object + offset;
}

/* ---- Checks. */
static int passed;
static int failed;

/* A failure is counted and printed, and the run goes on, so one broken answer does not hide the
   later ones. main turns the count into the exit status. */
static void check(bool condition, const char* what) {
    if (condition) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

/* ---- Host objects: a vtable pointer first, like any C++ object. */
typedef struct MemoryManager {
    const Slot* vtable;
    void** blocks;
    size_t count;
    size_t capacity;
} MemoryManager;

/* The destructor slot(s): the add-in never destroys the host's objects. */
static void* THISCALL noDestructor(void* self, unsigned int flags) {
    (void)flags;
    return self;
}

/* Makes room in the list before taking the block, so no block exists that the list does not know.
   The list grows 64, 128, 256; a failed realloc leaves the old one in place, because its result
   goes to a local first. A request of 0 bytes takes 1, since malloc(0) may answer NULL and look
   like a failure. */
static bool HOSTCALL allocMemory(MemoryManager* self, void** block, unsigned long bytes) {
    *block = NULL;
    if (self->count == self->capacity) {
        size_t capacity = self->capacity == 0 ? 64 : 2 * self->capacity;
        void** blocks = realloc(self->blocks, capacity * sizeof *blocks);
        if (blocks == NULL) {
            return false;
        }
        self->blocks = blocks;
        self->capacity = capacity;
    }
    *block = malloc(bytes == 0 ? 1 : bytes);
    if (*block == NULL) {
        return false;
    }
    self->blocks[self->count++] = *block;
    return true;
}

/* Keeps the block: it is still in the list, and releaseBlocks frees it at the end. Freeing it here
   as well would free it twice. */
static void HOSTCALL freeMemory(MemoryManager* self, void** block) {
    (void)self;
    (void)block;
}

/* Ends the life of every text allocated through this manager, so no variant holding one may be
   read afterwards. */
static void releaseBlocks(MemoryManager* self) {
    for (size_t i = 0; i < self->count; ++i) {
        free(self->blocks[i]);
    }
    free(self->blocks);
    self->blocks = NULL;
    self->count = self->capacity = 0;
}

#if defined(_WIN32)
static const Slot kMemoryVtable[] = {(Slot)noDestructor, (Slot)allocMemory, (Slot)freeMemory};
#else
/* The order is the binary contract: entry 2 must be allocMemory and entry 3 freeMemory, as
   SLOT_ALLOC_MEMORY and SLOT_FREE_MEMORY say. The assertion below checks only the length. */
static const Slot kMemoryVtable[] = {(Slot)noDestructor, (Slot)noDestructor, (Slot)allocMemory,
                                     (Slot)freeMemory};
#endif
_Static_assert(sizeof kMemoryVtable / sizeof kMemoryVtable[0] == SLOT_FREE_MEMORY + 1,
               "memory manager slots");

typedef struct Connection {
    const Slot* vtable;
    long depth;
    int calls;
} Connection;

static bool HOSTCALL setEventBufferDepth(Connection* self, long depth) {
    self->depth = depth;
    self->calls++;
    return true;
}

/* Every other slot of the connection: the add-in has no business there. It
 * never returns, so its parameters (which differ per slot) do not matter. */
static void HOSTCALL unexpectedConnectionSlot(void* self) {
    (void)self;
    printf("FAILED: the add-in called a slot of the connection it never uses\n");
    exit(1);
}

/* Not constant, because main fills it at run time: the trap in each slot first, then the few that
   are allowed. */
static Slot kConnectionVtable[SLOT_CONNECTION_COUNT];

/* ---- Text. */
static size_t textLength(const Unit* text) {
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    return n;
}

/* Compares up to the terminators. The lengths are compared first, so a text that merely starts
   with the expected one is different, and memcmp stays inside both. */
static bool sameText(const Unit* actual, const Unit* expected) {
    if (actual == NULL) {
        return false;
    }
    size_t n = textLength(expected);
    return textLength(actual) == n && memcmp(actual, expected, n * sizeof(Unit)) == 0;
}

/* Needs both accounts of the length to agree: wstrLen without the terminator, and the terminator
   itself right after the last unit. */
static bool variantHasText(const Variant* v, const Unit* expected) {
    return v->vt == TYPE_PWSTR && v->value.text.wstrLen == textLength(expected) &&
           sameText(v->value.text.pwstrVal, expected);
}

static bool variantContains(const Variant* v, const Unit* part) {
    if (v->vt != TYPE_PWSTR || v->value.text.pwstrVal == NULL) {
        return false;
    }
    const Unit* text = v->value.text.pwstrVal;
    size_t length = v->value.text.wstrLen;
    size_t n = textLength(part);
    /* Written as a sum, since length - n would wrap around for a part longer than the text. With 5
       units and a part of 2, the starts 0 to 3 are tried. */
    for (size_t at = 0; at + n <= length; ++at) {
        if (memcmp(text + at, part, n * sizeof(Unit)) == 0) {
            return true;
        }
    }
    return false;
}

/* Appends ASCII or host text to a buffer of `size` units. */
static void appendAscii(Unit* buffer, size_t size, const char* text) {
    /* The buffer must already hold a terminated text, if only an empty one. The loop keeps one
       unit free for the new terminator, so a text that does not fit is cut without notice. */
    size_t n = textLength(buffer);
    while (*text != 0 && n + 1 < size) {
        buffer[n++] = (Unit)(unsigned char)*text++;
    }
    buffer[n] = 0;
}
static void appendText(Unit* buffer, size_t size, const Unit* text) {
    size_t n = textLength(buffer);
    while (*text != 0 && n + 1 < size) {
        buffer[n++] = *text++;
    }
    buffer[n] = 0;
}

/* The variant only borrows the text, which must outlive the call it is passed to. Clearing first
   leaves no trace of an earlier value, and wstrLen leaves the terminator out. */
static void setText(Variant* v, const Unit* text) {
    memset(v, 0, sizeof *v);
    v->vt = TYPE_PWSTR;
    v->value.text.pwstrVal = (Unit*)text;
    v->value.text.wstrLen = (uint32_t)textLength(text);
}

/* ---- The add-in's exports and interface methods, by their raw signatures. */
typedef const Unit* (*GetClassNamesFn)(void);
typedef long (*GetClassObjectFn)(const Unit*, void**);
typedef long (*DestroyObjectFn)(void**);
typedef int (*SetPlatformCapabilitiesFn)(int);

typedef bool(HOSTCALL* InitFn)(void*, void*);
typedef long(HOSTCALL* GetInfoFn)(void*);
typedef bool(HOSTCALL* RegisterExtensionAsFn)(void*, Unit**);
typedef long(HOSTCALL* FindByNameFn)(void*, const Unit*);
typedef bool(HOSTCALL* GetPropValFn)(void*, long, Variant*);
typedef long(HOSTCALL* GetNMethodsFn)(void*);
typedef const Unit*(HOSTCALL* GetMethodNameFn)(void*, long, long);
typedef long(HOSTCALL* GetNParamsFn)(void*, long);
typedef bool(HOSTCALL* CallAsFuncFn)(void*, long, Variant*, Variant*, long);
typedef void(HOSTCALL* SetLocaleFn)(void*, const Unit*);

/* Three views of one object. Each has its own vtable, so a slot number is good only with the
   pointer it belongs to. */
typedef struct Component {
    void* initDone;
    void* extender;
    void* locale;
} Component;

static long findMethod(Component* c, const Unit* name) {
    return ((FindByNameFn)slotOf(c->extender, SLOT_FIND_METHOD))(c->extender, name);
}

/* Calls a method by name like the platform does: FindMethod, then CallAsFunc.
 * True when the call answered true and its return value is not false. */
static bool callMethod(Component* c, const Unit* name, Variant* result, Variant* params,
                       long count) {
    long number = findMethod(c, name);
    if (number < 0) {
        return false;
    }
    memset(result, 0, sizeof *result);
    bool answered = ((CallAsFuncFn)slotOf(c->extender, SLOT_CALL_AS_FUNC))(c->extender, number,
                                                                           result, params, count);
    /* Only a boolean false counts as a refusal; a number or a text is a success. CallAsFunc(0),
       which answers true and returns false, would be a failure here. */
    return answered && !(result->vt == TYPE_BOOL && !result->value.bVal);
}

/* GetLastError: the code as the return value, the text in its one parameter. */
static int32_t lastError(Component* c, Variant* text) {
    Variant result;
    memset(text, 0, sizeof *text);
    callMethod(c, W("GetLastError"), &result, text, 1);
    /* INT32_MIN stands for an answer that was no number, so a caller can tell it from a code. */
    return result.vt == TYPE_I4 ? result.value.lVal : INT32_MIN;
}

/* ---- The temporary folder, where the add-in writes its log. */
#if defined(_WIN32)
typedef wchar_t PathChar;
#define PATH(s) L##s
static FILE* openPath(const PathChar* path, const PathChar* mode) {
    return _wfopen(path, mode);
}
/* A folder of our own with Cyrillic letters, as a Windows user's name often
 * has, and the process's TMP and TEMP pointing at it. */
static bool makeTemporaryFolder(PathChar* folder, size_t size) {
    wchar_t base[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, base);
    /* GetTempPathW answers 0 on failure and the size it needs when the buffer is too small. Its
       path ends with a backslash, so the format below adds none. */
    if (n == 0 || n > MAX_PATH) {
        return false;
    }
    _snwprintf(folder, size, L"%lsvelto-c-host-Иван-%lu", base,
               (unsigned long)GetCurrentProcessId());
    /* _snwprintf leaves the terminator out when the text fills the buffer. */
    folder[size - 1] = 0;
    if (!CreateDirectoryW(folder, NULL)) {
        return false;
    }
    return SetEnvironmentVariableW(L"TMP", folder) && SetEnvironmentVariableW(L"TEMP", folder);
}
static void removeTemporaryFolder(const PathChar* folder, const PathChar* logFile) {
    DeleteFileW(logFile);
    RemoveDirectoryW(folder);
}
static void joinPath(PathChar* out, size_t size, const PathChar* folder, const PathChar* name) {
    _snwprintf(out, size, L"%ls\\%ls", folder, name);
    out[size - 1] = 0;
}
#else
typedef char PathChar;
#define PATH(s) s
static FILE* openPath(const PathChar* path, const PathChar* mode) {
    return fopen(path, mode);
}
static bool makeTemporaryFolder(PathChar* folder, size_t size) {
    const char* base = getenv("TMPDIR");
    /* mkdtemp replaces the six X in place with a unique ending, so the folder must be a writable
       buffer; an unset or empty TMPDIR falls back to /tmp. */
    snprintf(folder, size, "%s/velto-c-host-XXXXXX", base && *base ? base : "/tmp");
    return mkdtemp(folder) != NULL && setenv("TMPDIR", folder, 1) == 0;
}
static void removeTemporaryFolder(const PathChar* folder, const PathChar* logFile) {
    unlink(logFile);
    rmdir(folder);
}
static void joinPath(PathChar* out, size_t size, const PathChar* folder, const PathChar* name) {
    snprintf(out, size, "%s/%s", folder, name);
}
#endif

/* Whether the file holds the bytes of `part`. */
static bool fileContains(const PathChar* path, const char* part) {
    FILE* file = openPath(path, PATH("rb"));
    if (file == NULL) {
        return false;
    }
    /* Static because a megabyte is too much for some stacks. One byte is kept for the terminator
       that strstr needs, so the search covers the first 1048575 bytes at most, and ends early at a
       zero byte. */
    static char content[1 << 20];
    size_t n = fread(content, 1, sizeof content - 1, file);
    fclose(file);
    content[n] = 0;
    return strstr(content, part) != NULL;
}

/* ---- Loading the library. */
#if defined(_WIN32)
static void* openLibrary(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == NULL) {
        fprintf(stderr, "LoadLibrary: error %lu\n", (unsigned long)GetLastError());
    }
    return (void*)module;
}
static void* exportOf(void* library, const char* name) {
    return (void*)GetProcAddress((HMODULE)library, name);
}
#else
static void* openLibrary(const char* path) {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
    }
    return library;
}
static void* exportOf(void* library, const char* name) {
    return dlsym(library, name);
}
#endif

/* ---- The method table, both languages: every name finds its own number. */
static void readMethodTable(Component* c) {
    long count = ((GetNMethodsFn)slotOf(c->extender, SLOT_GET_N_METHODS))(c->extender);
    check(count == METHOD_COUNT, "GetNMethods is 37");
    GetMethodNameFn methodName = (GetMethodNameFn)slotOf(c->extender, SLOT_GET_METHOD_NAME);
    int roundTrips = 0;
    for (long i = 0; i < count; ++i) {
        for (long alias = 0; alias < 2; ++alias) {
            const Unit* name = methodName(c->extender, i, alias);
            /* A name shared by two methods would lead to one number for both, so the total would
               fall short of 2 * 37 = 74. */
            if (name != NULL && findMethod(c, name) == i) {
                ++roundTrips;
            }
        }
    }
    check(roundTrips == 2 * METHOD_COUNT, "every English and Russian name finds its number");
    check(sameText(methodName(c->extender, 17, 0), W("ProcessCheck")), "name 17 in English");
    check(sameText(methodName(c->extender, 17, 1), W("СформироватьЧек")), "name 17 in Russian");
    check(methodName(c->extender, METHOD_COUNT, 0) == NULL, "no name past the table");
    check(methodName(c->extender, 0, 2) == NULL, "no third language");
}

/* ---- A shift with a receipt at the register behind `url`. */
static const Unit kCashier[] =
    W("<?xml version=\"1.0\" encoding=\"UTF-8\"?><InputParameters>"
      "<Parameters CashierName=\"Иванова Анна\" CashierINN=\"500100732259\"/>"
      "</InputParameters>");
/* Amounts with fractions: in the comma locale they must still go out with a
 * full stop. */
static const Unit kSale[] =
    W("<?xml version=\"1.0\" encoding=\"UTF-8\"?><CheckPackage>"
      "<Parameters CashierName=\"Иванова Анна\" CashierINN=\"500100732259\" "
      "OperationType=\"1\" TaxationSystem=\"0\"/><Positions>"
      "<FiscalString Name=\"Хлеб ржаной\" Quantity=\"2\" PriceWithDiscount=\"45.50\" "
      "AmountWithDiscount=\"91.00\" DiscountAmount=\"0\" Department=\"1\" VATRate=\"10\" "
      "VATAmount=\"8.27\" PaymentMethod=\"4\" CalculationSubject=\"1\" "
      "MeasureOfQuantity=\"0\"/>"
      "<FiscalString Name=\"Молоко 3,2% 1 л\" Quantity=\"1.5\" PriceWithDiscount=\"60.00\" "
      "AmountWithDiscount=\"90.00\" DiscountAmount=\"0\" Department=\"1\" VATRate=\"20\" "
      "VATAmount=\"15.00\" PaymentMethod=\"4\" CalculationSubject=\"1\" "
      "MeasureOfQuantity=\"0\"/>"
      "</Positions><Payments Cash=\"100.00\" ElectronicPayment=\"81.00\" PrePayment=\"0\" "
      "PostPayment=\"0\" Barter=\"0\"/></CheckPackage>");

/* The steps depend on each other: connect, a receipt that must fail, then shift, receipt and
   close. The expected shift number 1 and receipt count 1 need a register with no shift open and
   none behind it. */
static void runShift(Component* c, const char* url) {
    static Unit connect[2048];
    connect[0] = 0;
    appendText(connect, 2048,
               W("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Parameters>"
                 "<Parameter Name=\"BasicURL\" Value=\""));
    /* The address goes into the XML as it is, so it must be ASCII without characters that need an
       entity, and must leave room for the rest in the 2048 units. */
    appendAscii(connect, 2048, url);
    appendText(connect, 2048,
               W("\"/><Parameter Name=\"Login\" Value=\"su\"/>"
                 "<Parameter Name=\"Password\" Value=\"47\"/>"
                 "<Parameter Name=\"use105Version\" Value=\"false\"/>"
                 "<Parameter Name=\"debugOutput\" Value=\"true\"/></Parameters>"));

    Variant result;
    Variant params[4];
    memset(params, 0, sizeof params);
    setText(&params[1], W("ККТ"));
    setText(&params[2], connect);
    check(callMethod(c, W("ПодключитьОборудование"), &result, params, 3),
          "ConnectEquipment by its Russian name");

    /* No shift is open yet: the register refuses the receipt and says why. */
    memset(params, 0, sizeof params);
    setText(&params[0], W("1"));
    params[1].vt = TYPE_BOOL;
    params[1].value.bVal = false;
    setText(&params[2], kSale);
    check(!callMethod(c, W("ProcessCheck"), &result, params, 4),
          "a receipt before the shift is refused");
    /* params[3] was cleared above, so any other type would have been written by the call. */
    check(params[3].vt == TYPE_EMPTY, "a refused receipt writes no output");
    Variant errorText;
    int32_t code = lastError(c, &errorText);
    check(code != 0 && code != INT32_MIN, "GetLastError has a code after the refusal");
    check(variantContains(&errorText, W("Смена закрыта")),
          "GetLastError has the register's reason in Russian");

    memset(params, 0, sizeof params);
    setText(&params[0], W("1"));
    setText(&params[1], kCashier);
    check(callMethod(c, W("OpenShift"), &result, params, 3), "OpenShift");
    /* The closing quote is part of the search, so shift 10 or 11 does not pass for shift 1. */
    check(variantContains(&params[2], W("ShiftNumber=\"1\"")), "the shift has number 1");

    memset(params, 0, sizeof params);
    setText(&params[0], W("1"));
    params[1].vt = TYPE_BOOL;
    setText(&params[2], kSale);
    check(callMethod(c, W("СформироватьЧек"), &result, params, 4), "the receipt is registered");
    check(variantContains(&params[3], W("FiscalSign=\"")), "the receipt has its fiscal sign");

    memset(params, 0, sizeof params);
    setText(&params[0], W("1"));
    setText(&params[1], kCashier);
    check(callMethod(c, W("CloseShift"), &result, params, 3), "CloseShift");
    /* 2 * 45.50 + 1.5 * 60.00 = 91.00 + 90.00 = 181.00, the same as the 100.00 in Cash plus the
       81.00 in ElectronicPayment. The refused receipt must not show in either number. */
    check(variantContains(&params[2], W("CheckCount=\"1\" TotalChecksAmount=\"181.00\"")),
          "the close counts the receipt with its amount");

    /* A success never clears the last error. */
    check(lastError(c, &errorText) == code, "the refusal's code outlives the successes");
}

/* Exit status 0 means every check passed, 1 a failed check, 2 that the run could not start: no
   library named, no temporary folder, or a library that does not load. */
int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: c_host LIBRARY [REGISTER_URL]\n");
        return 2;
    }
    const char* url = argc > 2 ? argv[2] : NULL;

    PathChar folder[512];
    /* 511 units of folder, a separator, 23 of file name and the terminator make 536, so the path
       fits. */
    PathChar logFile[600];
    /* Done before the library is loaded, so the add-in sees the new folder from its first look at
       the environment. */
    if (!makeTemporaryFolder(folder, sizeof folder / sizeof folder[0])) {
        fprintf(stderr, "cannot make a temporary folder\n");
        return 2;
    }
    joinPath(logFile, sizeof logFile / sizeof logFile[0], folder, PATH("veltoAddInNativeLog.txt"));

    void* library = openLibrary(argv[1]);
    if (library == NULL) {
        return 2;
    }
    GetClassNamesFn getClassNames = (GetClassNamesFn)exportOf(library, "GetClassNames");
    GetClassObjectFn getClassObject = (GetClassObjectFn)exportOf(library, "GetClassObject");
    DestroyObjectFn destroyObject = (DestroyObjectFn)exportOf(library, "DestroyObject");
    SetPlatformCapabilitiesFn setCapabilities =
        (SetPlatformCapabilitiesFn)exportOf(library, "SetPlatformCapabilities");
    check(getClassNames && getClassObject && destroyObject && setCapabilities, "four exports");
    if (!getClassNames || !getClassObject || !destroyObject || !setCapabilities) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }

    /* The trap goes into every slot first; the lines after it open only the destructors and the
       event buffer. In the other order the loop would overwrite them. */
    for (int i = 0; i < SLOT_CONNECTION_COUNT; ++i) {
        kConnectionVtable[i] = (Slot)unexpectedConnectionSlot;
    }
    kConnectionVtable[0] = (Slot)noDestructor;
#if !defined(_WIN32)
    kConnectionVtable[1] = (Slot)noDestructor;
#endif
    kConnectionVtable[SLOT_SET_EVENT_BUFFER_DEPTH] = (Slot)setEventBufferDepth;
    MemoryManager memory = {kMemoryVtable, NULL, 0, 0};
    Connection connection = {kConnectionVtable, 0, 0};

    check(setCapabilities(3) == 1, "SetPlatformCapabilities answers 1");
    check(sameText(getClassNames(), W("VeltoAddInNative")), "GetClassNames");

    void* object = NULL;
    /* Here non-zero is success, while DestroyObject answers 0 for it; the NULL before the call
       shows whether an object was really written. */
    check(getClassObject(W("VeltoAddInNative"), &object) != 0 && object != NULL, "GetClassObject");
    if (object == NULL) {
        printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    Component c = {interfaceAt(object, OFFSET_INIT_DONE),
                   interfaceAt(object, OFFSET_LANGUAGE_EXTENDER),
                   interfaceAt(object, OFFSET_LOCALE)};

    check(((InitFn)slotOf(c.initDone, SLOT_INIT))(c.initDone, &connection), "Init");
    check(connection.calls == 1 && connection.depth == 100, "Init sets the event buffer to 100");
    check(((InitFn)slotOf(c.initDone, SLOT_SET_MEM_MANAGER))(c.initDone, &memory), "setMemManager");
    check(((GetInfoFn)slotOf(c.initDone, SLOT_GET_INFO))(c.initDone) == 4007, "GetInfo 4007");

    Unit* extension = NULL;
    check(((RegisterExtensionAsFn)slotOf(c.extender, SLOT_REGISTER_EXTENSION_AS))(c.extender,
                                                                                  &extension),
          "RegisterExtensionAs");
    check(sameText(extension, W("VeltoAddIn2")), "extension name VeltoAddIn2");

    check(findMethod(&c, W("GetVersion")) == METHOD_GET_VERSION, "FindMethod GetVersion");
    check(findMethod(&c, W("ПолучитьНомерВерсии")) == METHOD_GET_VERSION,
          "FindMethod ПолучитьНомерВерсии");
    check(((GetNParamsFn)slotOf(c.extender, SLOT_GET_N_PARAMS))(c.extender, 35) == 4,
          "GetNParams(35) is 4");

    CallAsFuncFn callAsFunc = (CallAsFuncFn)slotOf(c.extender, SLOT_CALL_AS_FUNC);
    Variant result;
    Variant params[2];
    memset(&result, 0, sizeof result);
    memset(params, 0, sizeof params);
    /* Uses the raw call, because callMethod would fold these two answers into one: the call itself
       worked, and the method returned false. */
    check(callAsFunc(c.extender, 0, &result, params, 1), "CallAsFunc(0) answers true");
    check(result.vt == TYPE_BOOL && !result.value.bVal, "CallAsFunc(0) returns false");

    memset(&result, 0, sizeof result);
    memset(params, 0, sizeof params);
    /* GetLastError has one parameter, but two are passed; the 77 marks the second so that a write
       past its own would show. */
    params[1].vt = TYPE_I4;
    params[1].value.lVal = 77;
    check(callAsFunc(c.extender, METHOD_GET_LAST_ERROR, &result, params, 2),
          "CallAsFunc(GetLastError) answers true");
    check(result.vt == TYPE_I4 && result.value.lVal == -99, "GetLastError returns -99");
    check(variantHasText(&params[0], W("Метод не поддерживается")), "GetLastError text in P[0]");
    check(params[1].vt == TYPE_I4 && params[1].value.lVal == 77, "P[1] left alone");

    /* Half a surrogate pair is no text: the add-in throws inside and must catch
     * it inside - with its own runtime's unwinder, on Windows a static one. */
    static const Unit kBrokenName[] = {'B', 'a', 's', 'i', 'c', 0xD800, 0};
    memset(params, 0, sizeof params);
    /* The text is "Basic" and 0xD800, the first half of a pair, followed by the terminator;
       wstrLen is 6, so the broken unit is inside the text. */
    setText(&params[0], kBrokenName);
    setText(&params[1], W("x"));
    check(callMethod(&c, W("SetParameter"), &result, params, 2),
          "SetParameter with a name that is no UTF-16 is ignored");
    Variant errorText;
    check(lastError(&c, &errorText) == -99, "and leaves the last error alone");
    memset(params, 0, sizeof params);
    setText(&params[0], W("1"));
    setText(&params[1], kBrokenName);
    /* The type tells a method that returned false from a call that gave no result: the result was
       cleared before the call and would still be empty. */
    check(!callMethod(&c, W("PrintCheckCopy"), &result, params, 2) && result.vt == TYPE_BOOL,
          "PrintCheckCopy with a check number that is no UTF-16 fails");
    check(lastError(&c, &errorText) == 3 && variantContains(&errorText, W("PrintCheckCopy: ")),
          "and GetLastError says where");

    memset(&result, 0, sizeof result);
    check(callAsFunc(c.extender, METHOD_GET_VERSION, &result, NULL, 0),
          "CallAsFunc(GetVersion) answers true");
    check(variantHasText(&result, W("1.0.0.32")), "GetVersion text");

    check(((FindByNameFn)slotOf(c.extender, SLOT_FIND_PROP))(c.extender, W("DeviceInfo")) == 0,
          "FindProp DeviceInfo");
    Variant property;
    memset(&property, 0, sizeof property);
    check(((GetPropValFn)slotOf(c.extender, SLOT_GET_PROP_VAL))(c.extender, 0, &property),
          "GetPropVal(0)");
    check(variantHasText(&property, W("1.0.0.32")), "property value 1.0.0.32");

    SetLocaleFn setLocale = (SetLocaleFn)slotOf(c.locale, SLOT_SET_LOCALE);
    setLocale(c.locale, W(PLAIN_LOCALE));
    const char* numeric = setlocale(LC_NUMERIC, NULL);
    check(numeric != NULL && strcmp(numeric, PLAIN_LOCALE) == 0, "SetLocale switches the process");

    if (url != NULL) {
        readMethodTable(&c);
        setLocale(c.locale, W(COMMA_LOCALE));
        /* Shows that the comma locale really took effect; without it the amounts in runShift would
           prove nothing about the decimal separator. */
        check(strcmp(localeconv()->decimal_point, ",") == 0,
              "the host's locale has a decimal comma");
        runShift(&c, url);
        setLocale(c.locale, W(PLAIN_LOCALE));
    }

    /* The pointer of a destroyed object comes back as NULL, and the second call below relies on
       that to test the empty slot. */
    check(destroyObject(&object) == 0 && object == NULL, "DestroyObject");
    check(destroyObject(&object) == -1, "DestroyObject on an empty slot");

    /* Has to follow DestroyObject: until then the object may still use a block it was given. */
    releaseBlocks(&memory);
    /* The log is UTF-8 whatever the folder's name: a Russian name, looked up. */
    check(fileContains(logFile, "Try to FindMethod ПолучитьНомерВерсии"),
          "the log lands in the temporary folder, in UTF-8");
    removeTemporaryFolder(folder, logFile);
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
