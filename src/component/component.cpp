#include "component/component.h"

#include <memory>
#include <string>

#include "component/dispatcher.h"
#include "component/method_table.h"
#include "platform/host_values.h"
#include "platform/process_locale.h"
#include "records/log.h"
#include "records/session.h"

namespace velto {

namespace {

constexpr const WCHAR_T* kExtensionName = VELTO_WIDE("VeltoAddIn2");
constexpr long kInfo = 4007;
constexpr long kEventBufferDepth = 100;

// The single property: the driver's version.
constexpr long kPropertyCount = 1;
// Indexed by alias, not by property number: both names belong to property 0.
constexpr const WCHAR_T* kPropertyNames[2] = {VELTO_WIDE("DeviceInfo"),
                                              VELTO_WIDE("ОписаниеУстройства")};

VELTO_CALLS_HOST void askForEventBuffer(IAddInDefBase* connection) {
    connection->SetEventBufferDepth(kEventBufferDepth);
}

}  // namespace

template <class T, class Body>
T innNative::guarded(std::string_view where, T onFailure, Body&& body) noexcept {
    return guardedCall(session_, where, onFailure, body);
}

#if defined(_WIN32)
void* innNative::msvcDeletingDestructor(unsigned int flags) {
    if (flags & 1) {
        delete this;
    }
    return this;
}
#endif

WCHAR_T* innNative::hostCopy(const WCHAR_T* text) {
    if (memory_ == nullptr) {
        return nullptr;
    }
    // One unit more for the terminating null: "DeviceInfo" has 10 units, so 11 are allocated and
    // copied.
    const std::size_t units = hostTextLength(text) + 1;
    void* block = nullptr;
    if (!allocateHostBlock(memory_, &block, static_cast<unsigned long>(units * sizeof(WCHAR_T)))) {
        return nullptr;
    }
    auto* copy = static_cast<WCHAR_T*>(block);
    copyToHostText(copy, text, units);
    return copy;
}

// ---- IInitDoneBase

bool innNative::Init(void* connection) {
    return guarded("Init", false, [&] {
        // Stored before the check, so a null connection replaces an earlier one and Init answers
        // false.
        connection_ = static_cast<IAddInDefBase*>(connection);
        if (connection_ != nullptr) {
            askForEventBuffer(connection_);
        }
        return connection_ != nullptr;
    });
}

bool innNative::setMemManager(void* manager) {
    memory_ = static_cast<IMemoryManager*>(manager);
    return memory_ != nullptr;
}

long innNative::GetInfo() {
    return guarded("GetInfo", 0L, [] {
        writeLog("long innNative::GetInfo() entry  ");
        return kInfo;
    });
}

// Nothing to release: the connection and the manager belong to the host, and both pointers stay
// set.
void innNative::Done() {}

// ---- ILanguageExtenderBase

bool innNative::RegisterExtensionAs(WCHAR_T** extensionName) {
    return guarded("RegisterExtensionAs", false, [&] {
        if (memory_ == nullptr || extensionName == nullptr) {
            return false;
        }
        // A failed allocation still counts as registered; the platform sees a null
        // name and keeps its own.
        *extensionName = hostCopy(kExtensionName);
        return true;
    });
}

long innNative::GetNProps() {
    return kPropertyCount;
}

long innNative::FindProp(const WCHAR_T* propName) {
    return guarded("FindProp", -1L, [&] {
        if (propName == nullptr) {
            return -1L;
        }
        const WideStringView name(propName);
        for (long alias = 0; alias < 2; ++alias) {
            if (name == kPropertyNames[alias]) {
                return 0L;
            }
        }
        return -1L;
    });
}

const WCHAR_T* innNative::GetPropName(long propNum, long propAlias) {
    return guarded("GetPropName", static_cast<const WCHAR_T*>(nullptr), [&]() -> const WCHAR_T* {
        // The alias indexes a table of two names, so anything but 0 or 1 must stop here.
        if (propNum != 0 || propAlias < 0 || propAlias > 1) {
            return nullptr;
        }
        return hostCopy(kPropertyNames[propAlias]);
    });
}

bool innNative::GetPropVal(const long propNum, tVariant* propValue) {
    return guarded("GetPropVal", false, [&] {
        if (propNum != 0 || propValue == nullptr) {
            return false;
        }
        putHostUtf8(kDriverVersion, propValue, memory_);
        return true;
    });
}

bool innNative::SetPropVal(const long, tVariant*) {
    return true;
}

bool innNative::IsPropReadable(const long propNum) {
    return propNum == 0;
}

bool innNative::IsPropWritable(const long) {
    return false;
}

long innNative::GetNMethods() {
    return guarded("GetNMethods", 0L, [] {
        writeLog("GetNMethods entry  ");
        return kMethodCount;
    });
}

long innNative::FindMethod(const WCHAR_T* methodName) {
    return guarded("FindMethod", -1L, [&] {
        writeLog("FindMethod entry");
        if (methodName == nullptr) {
            return -1L;
        }
        WCHAR_T* buffer = nullptr;
        // The count includes the terminating null: a name of 10 units gives 11, and the view takes
        // 10. The view points into the buffer, so owner has to live until the lookup is done; it
        // also frees the buffer if something throws.
        const std::size_t copied = copyFromHostText(&buffer, methodName, 0);
        const std::unique_ptr<WCHAR_T[]> owner(buffer);
        const WideStringView name(buffer, copied - 1);
        // A name that is not valid UTF-16 matches no entry of the tables; the log
        // still shows that a lookup happened.
        const auto utf8 = tryWideToUtf8(name);
        writeLog("Try to FindMethod " + utf8.value_or("<не UTF-16>"));
        return findMethodNumber(name);
    });
}

const WCHAR_T* innNative::GetMethodName(const long methodNum, const long methodAlias) {
    return guarded("GetMethodName", static_cast<const WCHAR_T*>(nullptr), [&]() -> const WCHAR_T* {
        writeLog("GetMethodName entry lMethodNum=" + std::to_string(methodNum));
        const WCHAR_T* name = methodName(methodNum, methodAlias);
        // The table's null for an unknown name must not reach hostCopy, which measures its text
        // without checking it.
        return name == nullptr ? nullptr : hostCopy(name);
    });
}

long innNative::GetNParams(const long methodNum) {
    return guarded("GetNParams", 0L, [&] {
        writeLog("GetNParams entry lMethodNum=" + std::to_string(methodNum));
        return methodParamCount(methodNum);
    });
}

// No parameter has a default: the variant is emptied and the answer is false for any method.
bool innNative::GetParamDefValue(const long, const long, tVariant* paramDefValue) {
    if (paramDefValue != nullptr) {
        paramDefValue->vt = VTYPE_EMPTY;
    }
    return false;
}

bool innNative::HasRetVal(const long) {
    return true;
}

VELTO_CALLS_HOST bool innNative::CallAsProc(const long methodNum, tVariant* params,
                                            const long count) {
    // A method called as a statement does all that it does as an expression;
    // only its return value has nowhere to go. A text written there is handed
    // back to the host's manager, since no one else will ever free it.
    return guarded("CallAsProc", false, [&] {
        tVariant unused{};
        const bool answer = callHostMethod(session_, methodNum, &unused, params, count, memory_);
        if (unused.vt == VTYPE_PWSTR && unused.pwstrVal != nullptr && memory_ != nullptr) {
            void* block = unused.pwstrVal;
            memory_->FreeMemory(&block);
        }
        return answer;
    });
}

bool innNative::CallAsFunc(const long methodNum, tVariant* retValue, tVariant* params,
                           const long count) {
    return callHostMethod(session_, methodNum, retValue, params, count, memory_);
}

// ---- LocaleBase

void innNative::SetLocale(const WCHAR_T* locale) {
    guarded("SetLocale", false, [&] {
        if (locale != nullptr) {
            // A name the C library does not know leaves the locale as it was.
            const auto name = tryWideToUtf8(WideStringView(locale));
            if (name) {
                switchProcessLocale(name->c_str());
            }
        }
        return true;
    });
}

}  // namespace velto
