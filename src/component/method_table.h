// The host-callable methods: numbers, names in both languages, parameter counts
// and how the dispatcher serves each one. The table is constant data; lookups
// are bounds-checked reads of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/host_values.h"

enum MethodNumber : long {
    eMethDelay = 0,
    eMethStartScreenWatch,
    eMethGetVersion,
    eMethGetInterfaceRevision,
    eMethGetDescription,
    eMethGetLastError,
    eMethGetParameters,
    eMethSetParameter,
    eMethOpen,
    eMethClose,
    eMethDeviceTest,
    eMethGetAdditionalActions,
    eMethDoAdditionalAction,
    eMethGetDataKKT,
    eMethOperationFN,
    eMethOpenShift,
    eMethCloseShift,
    eMethProcessCheck,
    eMethProcessCorrectionCheck,
    eMethPrintTextDocument,
    eMethCashInOutcome,
    eMethPrintXReport,
    eMethPrintCheckCopy,
    eMethGetCurrentStatus,
    eMethReportCurrentStatusOfSettlements,
    eMethOpenCashDrawer,
    eMethGetLineLength,
    eMethOpenSessionRegistrationKM,
    eMethCloseSessionRegistrationKM,
    eMethRequestKM,
    eMethGetProcessingKMResult,
    eMethConfirmKM,
    eMethEquipmentParameters,
    eMethConnectEquipment,
    eMethDisconnectEquipment,
    eMethEquipmentTest,
    eMethSetApplicationInformation,
};

inline constexpr long kMethodCount = 37;

// The ordinary shape of a driver method: the host's parameter array, its length
// and the memory manager through which texts are handed over.
using DriverMethod = bool (*)(tVariant* params, long count, IMemoryManager* memory);

// Everything the dispatcher has at hand for one call.
struct HostCall {
    tVariant* result;
    tVariant* params;
    long count;
    IMemoryManager* memory;
};

// For the few methods that take something other than (P, L, memory) or answer
// through the return value: an adapter that receives the whole call.
using CallAdapter = bool (*)(const HostCall& call);

// One cell of the handler columns: empty, a plain driver method, or an adapter.
// Both function-pointer types convert implicitly, so a row names the driver
// method itself in the ordinary case.
class Handler {
  public:
    constexpr Handler() = default;
    constexpr Handler(std::nullptr_t) {}
    constexpr Handler(DriverMethod method) : method_(method) {}
    constexpr Handler(CallAdapter adapter) : adapter_(adapter) {}

    constexpr explicit operator bool() const { return method_ != nullptr || adapter_ != nullptr; }
    bool operator()(const HostCall& call) const {
        return adapter_ != nullptr ? adapter_(call) : method_(call.params, call.count, call.memory);
    }

  private:
    DriverMethod method_ = nullptr;
    CallAdapter adapter_ = nullptr;
};

// What the dispatcher makes of the method's boolean.
enum class Dispatch : std::uint8_t {
    OwnResult,      // the boolean is the answer of CallAsFunc itself
    Flag,           // false turns the return value false
    IgnoredResult,  // the return value stays as the method left it
    Fixed,          // no driver method; an optional adapter writes the return value
    Unsupported,
};

// Which implementation serves which service dialect.
enum class Dialect : std::uint8_t {
    Shared,    // `format12` serves both
    Separate,  // `format12` or `format105` by the use105Version setting
    Only12,    // refused with return value false while use105Version is on
};

struct MethodSpec {
    MethodNumber number;
    const WCHAR_T* english;
    const WCHAR_T* russian;
    long params;
    Dispatch kind;
    Handler format12 = nullptr;
    Handler format105 = nullptr;
    Dialect dialect = Dialect::Shared;
    // Log entries of single methods: before the call, the method's boolean as 1 or
    // 0 after it (debug only), and when the format 1.2 implementation fails.
    const char* logBefore = nullptr;
    const char* logResultDebug = nullptr;
    const char* logWhenFalse12 = nullptr;
};

// nullptr outside 0 .. kMethodCount - 1.
const MethodSpec* findMethodSpec(long number);
// English names first, then Russian; exact, case-sensitive comparison. -1 when
// nothing matches.
long findMethodNumber(WideStringView name);
// alias 0: English, 1: Russian; nullptr for anything else.
const WCHAR_T* methodName(long number, long alias);
// 0 outside the table.
long methodParamCount(long number);
// Whether the method's first parameter is the device id: the register's own
// methods, from GetDataKKT to ConfirmKM, and Close.
constexpr bool takesDeviceId(long number) {
    return (number >= eMethGetDataKKT && number <= eMethConfirmKM) || number == eMethClose;
}
// Whether the method works with the register its device id names: sends it
// something, or uses the session's marking-code state of it.
constexpr bool worksWithRegister(long number) {
    return takesDeviceId(number) && number != eMethClose && number != eMethGetLineLength &&
           number != eMethOpenCashDrawer && number != eMethConfirmKM;
}

// ---- Adapters for the calling shapes that differ from (P, L, memory).

// Receives only the return value, and answers for the call itself.
template <bool (*Method)(tVariant* result, IMemoryManager* memory)>
bool resultOnly(const HostCall& call) {
    return Method(call.result, call.memory);
}

// The method's integer becomes the return value.
template <std::int32_t (*Method)(tVariant* params, long count, IMemoryManager* memory)>
bool integerResult(const HostCall& call) {
    putHostInt(call.result, Method(call.params, call.count, call.memory));
    return true;
}

template <bool (*Method)(tVariant* params, IMemoryManager* memory)>
bool paramsOnly(const HostCall& call) {
    return Method(call.params, call.memory);
}

template <bool (*Method)(tVariant* params, long count)>
bool paramsAndCount(const HostCall& call) {
    return Method(call.params, call.count);
}

template <bool (*Method)()>
bool noArguments(const HostCall&) {
    return Method();
}

template <std::int32_t Value>
bool fixedInteger(const HostCall& call) {
    putHostInt(call.result, Value);
    return true;
}
