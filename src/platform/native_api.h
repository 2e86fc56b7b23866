// Our own declarations of the 1C:Enterprise Native API boundary.
//
// The platform calls into the add-in through plain C exports and C++ abstract
// interfaces whose binary layout must match the platform's exactly: a wrong
// slot or a wrong variant size makes the platform call the wrong code and take
// its own process down. Every layout fact used here is pinned by a
// static_assert at the end of this file, per target.
//
// Targets: Linux x86_64, ARM64 and i386 (Itanium C++ ABI, same as ours),
// Windows x64 and Windows x86 (MSVC ABI on the platform side, MinGW-w64 on ours).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace velto {

#if defined(_WIN32)
#define ADDIN_API __stdcall
#else
#define ADDIN_API
#endif

#if defined(_WIN32)
using WCHAR_T = wchar_t;
#else
using WCHAR_T = char16_t;
#endif

static_assert(sizeof(WCHAR_T) == 2, "the platform's text unit is 16 bits wide");

// A string literal in the platform's text unit, so that constant names are plain
// data on every target (u"" where WCHAR_T is char16_t, L"" where it is wchar_t).
#if defined(_WIN32)
#define VELTO_WIDE_LITERAL(s) L##s
#else
#define VELTO_WIDE_LITERAL(s) u##s
#endif
#define VELTO_WIDE(s) VELTO_WIDE_LITERAL(s)

// The host's objects are built by another compiler and carry none of our type
// information, so the sanitizer's check of a virtual call's target must not be
// applied to calls into them.
#if defined(__GNUC__) || defined(__clang__)
#define VELTO_CALLS_HOST __attribute__((no_sanitize("vptr")))
#else
#define VELTO_CALLS_HOST
#endif

struct NativeGuid {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

enum ENUMVAR : std::uint16_t {
    VTYPE_EMPTY = 0,
    VTYPE_NULL = 1,
    VTYPE_I2 = 2,
    VTYPE_I4 = 3,
    VTYPE_R4 = 4,
    VTYPE_R8 = 5,
    VTYPE_DATE = 6,
    VTYPE_TM = 7,
    VTYPE_PSTR = 8,
    VTYPE_INTERFACE = 9,
    VTYPE_ERROR = 10,
    VTYPE_BOOL = 11,
    VTYPE_VARIANT = 12,
    VTYPE_I1 = 13,
    VTYPE_UI1 = 14,
    VTYPE_UI2 = 15,
    VTYPE_UI4 = 16,
    VTYPE_I8 = 17,
    VTYPE_UI8 = 18,
    VTYPE_INT = 19,
    VTYPE_UINT = 20,
    VTYPE_HRESULT = 21,
    VTYPE_PWSTR = 22,
    VTYPE_BLOB = 23,
    VTYPE_CLSID = 24,
};

using TYPEVAR = std::uint16_t;

struct tVariant {
    union {
        std::int8_t i8Val;
        std::int16_t shortVal;
        std::int32_t lVal;
        int intVal;
        unsigned int uintVal;
        std::int64_t llVal;
        std::uint8_t ui8Val;
        std::uint16_t ushortVal;
        std::uint32_t ulVal;
        std::uint64_t ullVal;
        std::int32_t errCode;
        long hRes;
        float fltVal;
        double dblVal;
        bool bVal;
        char chVal;
        wchar_t wchVal;
        double date;
        NativeGuid IDVal;
        tVariant* pvarVal;
        struct tm tmVal;
        struct {
            void* pInterfaceVal;
            NativeGuid InterfaceID;
        };
        struct {
            char* pstrVal;
            std::uint32_t strLen;
        };
        struct {
            WCHAR_T* pwstrVal;
            std::uint32_t wstrLen;
        };
    };
    std::uint32_t cbElements;
    TYPEVAR vt;
};

// Capability level the platform announces through SetPlatformCapabilities.
enum AppCapabilities : int {
    eAppCapabilitiesInvalid = -1,
    eAppCapabilities1 = 1,
    eAppCapabilities2 = 2,
    eAppCapabilities3 = 3,
    eAppCapabilitiesLast = eAppCapabilities3,
};

// On Windows the platform was built with MSVC, which gives a virtual destructor
// one slot (the "scalar deleting destructor"); GCC would give it two and shift
// every method by one. So the Windows branch declares no destructor and puts a
// placeholder with the MSVC signature first. It stays thiscall on x86 (no
// ADDIN_API), exactly like the platform's destructor.
#if defined(_WIN32)
#define VELTO_INTERFACE_HEAD(Name) \
  public:                          \
    virtual void* msvcDeletingDestructor(unsigned int flags) = 0;
#else
#define VELTO_INTERFACE_HEAD(Name) \
  public:                          \
    virtual ~Name() = default;
#endif

class IMemoryManager {
    VELTO_INTERFACE_HEAD(IMemoryManager)
    virtual bool ADDIN_API AllocMemory(void** block, unsigned long bytes) = 0;
    virtual void ADDIN_API FreeMemory(void** block) = 0;
};

class IAddInDefBase {
    VELTO_INTERFACE_HEAD(IAddInDefBase)
    virtual bool ADDIN_API AddError(unsigned short code, const WCHAR_T* source,
                                    const WCHAR_T* descr, long scode) = 0;
    virtual bool ADDIN_API Read(WCHAR_T* name, tVariant* value, long* err, WCHAR_T** errDescr) = 0;
    virtual bool ADDIN_API Write(WCHAR_T* name, tVariant* value) = 0;
    virtual bool ADDIN_API RegisterProfileAs(WCHAR_T* name) = 0;
    virtual bool ADDIN_API SetEventBufferDepth(long depth) = 0;
    virtual long ADDIN_API GetEventBufferDepth() = 0;
    virtual bool ADDIN_API ExternalEvent(WCHAR_T* source, WCHAR_T* message, WCHAR_T* data) = 0;
    virtual void ADDIN_API CleanEventBuffer() = 0;
    virtual bool ADDIN_API SetStatusLine(WCHAR_T* line) = 0;
    virtual void ADDIN_API ResetStatusLine() = 0;
};

class IInitDoneBase {
    VELTO_INTERFACE_HEAD(IInitDoneBase)
    virtual bool ADDIN_API Init(void* connection) = 0;
    virtual bool ADDIN_API setMemManager(void* manager) = 0;
    virtual long ADDIN_API GetInfo() = 0;
    virtual void ADDIN_API Done() = 0;
};

class ILanguageExtenderBase {
    VELTO_INTERFACE_HEAD(ILanguageExtenderBase)
    virtual bool ADDIN_API RegisterExtensionAs(WCHAR_T** extensionName) = 0;
    virtual long ADDIN_API GetNProps() = 0;
    virtual long ADDIN_API FindProp(const WCHAR_T* propName) = 0;
    virtual const WCHAR_T* ADDIN_API GetPropName(long propNum, long propAlias) = 0;
    virtual bool ADDIN_API GetPropVal(const long propNum, tVariant* propValue) = 0;
    virtual bool ADDIN_API SetPropVal(const long propNum, tVariant* propValue) = 0;
    virtual bool ADDIN_API IsPropReadable(const long propNum) = 0;
    virtual bool ADDIN_API IsPropWritable(const long propNum) = 0;
    virtual long ADDIN_API GetNMethods() = 0;
    virtual long ADDIN_API FindMethod(const WCHAR_T* methodName) = 0;
    virtual const WCHAR_T* ADDIN_API GetMethodName(const long methodNum,
                                                   const long methodAlias) = 0;
    virtual long ADDIN_API GetNParams(const long methodNum) = 0;
    virtual bool ADDIN_API GetParamDefValue(const long methodNum, const long paramNum,
                                            tVariant* paramDefValue) = 0;
    virtual bool ADDIN_API HasRetVal(const long methodNum) = 0;
    virtual bool ADDIN_API CallAsProc(const long methodNum, tVariant* params, const long count) = 0;
    virtual bool ADDIN_API CallAsFunc(const long methodNum, tVariant* retValue, tVariant* params,
                                      const long count) = 0;
};

class LocaleBase {
    VELTO_INTERFACE_HEAD(LocaleBase)
    virtual void ADDIN_API SetLocale(const WCHAR_T* locale) = 0;
};

class IComponentBase : public IInitDoneBase, public ILanguageExtenderBase, public LocaleBase {
  public:
#if !defined(_WIN32)
    ~IComponentBase() override = default;
#endif
};

extern "C" {
using GetClassNamesFn = const WCHAR_T* (*)();
using GetClassObjectFn = long (*)(const WCHAR_T* name, IComponentBase** slot);
using DestroyObjectFn = long (*)(IComponentBase** slot);
using SetPlatformCapabilitiesFn = AppCapabilities (*)(const AppCapabilities capabilities);
}

// ---- Layout facts of the platform, per target -------------------------------

#if defined(_WIN32) && defined(_WIN64)
static_assert(sizeof(long) == 4);
static_assert(sizeof(struct tm) == 36);
static_assert(sizeof(tVariant) == 48 && alignof(tVariant) == 8);
static_assert(offsetof(tVariant, pwstrVal) == 0);
static_assert(offsetof(tVariant, wstrLen) == 8);
static_assert(offsetof(tVariant, cbElements) == 40);
static_assert(offsetof(tVariant, vt) == 44);
#elif defined(_WIN32)
static_assert(sizeof(long) == 4);
static_assert(sizeof(struct tm) == 36);
static_assert(sizeof(tVariant) == 48 && alignof(tVariant) == 8);
static_assert(offsetof(tVariant, pwstrVal) == 0);
static_assert(offsetof(tVariant, wstrLen) == 4);
static_assert(offsetof(tVariant, cbElements) == 40);
static_assert(offsetof(tVariant, vt) == 44);
#elif defined(__linux__) && defined(__x86_64__)
static_assert(sizeof(long) == 8);
static_assert(sizeof(struct tm) == 56);
static_assert(sizeof(tVariant) == 64 && alignof(tVariant) == 8);
static_assert(offsetof(tVariant, pwstrVal) == 0);
static_assert(offsetof(tVariant, wstrLen) == 8);
static_assert(offsetof(tVariant, cbElements) == 56);
static_assert(offsetof(tVariant, vt) == 60);
#elif defined(__linux__) && defined(__aarch64__)
static_assert(sizeof(long) == 8);
static_assert(sizeof(struct tm) == 56);
static_assert(sizeof(tVariant) == 64 && alignof(tVariant) == 8);
static_assert(offsetof(tVariant, pwstrVal) == 0);
static_assert(offsetof(tVariant, wstrLen) == 8);
static_assert(offsetof(tVariant, cbElements) == 56);
static_assert(offsetof(tVariant, vt) == 60);
#elif defined(__linux__) && defined(__i386__)
// i386 System V aligns doubles and 64-bit integers inside a struct to 4 bytes:
// a 52-byte variant with 4-byte alignment.
static_assert(sizeof(long) == 4);
static_assert(sizeof(struct tm) == 44);
static_assert(sizeof(tVariant) == 52 && alignof(tVariant) == 4);
static_assert(offsetof(tVariant, pwstrVal) == 0);
static_assert(offsetof(tVariant, wstrLen) == 4);
static_assert(offsetof(tVariant, cbElements) == 44);
static_assert(offsetof(tVariant, vt) == 48);
#else
#error \
    "unsupported target: the platform's layout is pinned only for Linux x86_64, ARM64 and i386, Windows x64 and Windows x86"
#endif
static_assert(sizeof(AppCapabilities) == sizeof(int));
static_assert(sizeof(bool) == 1);

}  // namespace velto
