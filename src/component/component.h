// The component object the platform creates through GetClassObject.
#pragma once

#include <string_view>

#include "platform/native_api.h"
#include "records/session.h"

namespace velto {

class innNative final : public IComponentBase {
  public:
    innNative() = default;
    innNative(const innNative&) = delete;
    innNative& operator=(const innNative&) = delete;

#if defined(_WIN32)
    // MSVC's scalar deleting destructor, as the platform calls it.
    void* msvcDeletingDestructor(unsigned int flags) override;
#endif

    // IInitDoneBase
    bool ADDIN_API Init(void* connection) override;
    bool ADDIN_API setMemManager(void* manager) override;
    long ADDIN_API GetInfo() override;
    void ADDIN_API Done() override;

    // ILanguageExtenderBase
    bool ADDIN_API RegisterExtensionAs(WCHAR_T** extensionName) override;
    long ADDIN_API GetNProps() override;
    long ADDIN_API FindProp(const WCHAR_T* propName) override;
    const WCHAR_T* ADDIN_API GetPropName(long propNum, long propAlias) override;
    bool ADDIN_API GetPropVal(const long propNum, tVariant* propValue) override;
    bool ADDIN_API SetPropVal(const long propNum, tVariant* propValue) override;
    bool ADDIN_API IsPropReadable(const long propNum) override;
    bool ADDIN_API IsPropWritable(const long propNum) override;
    long ADDIN_API GetNMethods() override;
    long ADDIN_API FindMethod(const WCHAR_T* methodName) override;
    const WCHAR_T* ADDIN_API GetMethodName(const long methodNum, const long methodAlias) override;
    long ADDIN_API GetNParams(const long methodNum) override;
    bool ADDIN_API GetParamDefValue(const long methodNum, const long paramNum,
                                    tVariant* paramDefValue) override;
    bool ADDIN_API HasRetVal(const long methodNum) override;
    bool ADDIN_API CallAsProc(const long methodNum, tVariant* params, const long count) override;
    bool ADDIN_API CallAsFunc(const long methodNum, tVariant* retValue, tVariant* params,
                              const long count) override;

    // LocaleBase
    void ADDIN_API SetLocale(const WCHAR_T* locale) override;

  private:
    // A copy of a library constant in a block of the host's memory manager, or
    // nullptr without a manager or when the allocation fails.
    WCHAR_T* hostCopy(const WCHAR_T* text);

    // Runs `body` as guardedCall does, with this object's last-error record as
    // the one its failures go to.
    template <class T, class Body>
    T guarded(std::string_view where, T onFailure, Body&& body) noexcept;

    IAddInDefBase* connection_ = nullptr;
    IMemoryManager* memory_ = nullptr;
    // The session this object is: its settings, connections, marking-code state
    // and the last error that GetLastError on it reports, never another's.
    Session session_;
};

// The platform reaches each interface at a fixed offset from the object: +0,
// then one pointer further for each (+0/+8/+16 on 64-bit targets, +0/+4/+8 on
// Windows x86 and Linux i386). Each interface is exactly a vtable pointer and they are laid out in
// declaration order, so these sizes pin the offsets; a test measures them too.
// The object's own fields come after them, out of the platform's sight.
static_assert(sizeof(IInitDoneBase) == sizeof(void*));
static_assert(sizeof(ILanguageExtenderBase) == sizeof(void*));
static_assert(sizeof(LocaleBase) == sizeof(void*));
static_assert(sizeof(IComponentBase) == 3 * sizeof(void*));
inline constexpr std::size_t kInitDoneOffset = 0;
inline constexpr std::size_t kLanguageExtenderOffset = sizeof(void*);
inline constexpr std::size_t kLocaleOffset = 2 * sizeof(void*);
#if (defined(_WIN32) && !defined(_WIN64)) || defined(__i386__)
static_assert(kLanguageExtenderOffset == 4 && kLocaleOffset == 8);
#else
static_assert(kLanguageExtenderOffset == 8 && kLocaleOffset == 16);
#endif

}  // namespace velto
