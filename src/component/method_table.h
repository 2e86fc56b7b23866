// The host-callable methods: numbers, names in both languages, parameter counts
// and how the dispatcher serves each one. The table is constant data; lookups
// are bounds-checked reads of it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <optional>
#include <string>
#include <string_view>

#include "platform/host_values.h"
#include "records/call.h"

namespace velto {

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

// Everything of the host's call an adapter has at hand: the return value, the
// parameter array and its length, and the memory manager through which texts
// are handed over. The readers refuse an argument that is missing or of
// another type (ArgumentError, which the dispatcher turns into the last error);
// the writers quietly write nothing where the host passed no such parameter.
struct HostCall {
    tVariant* result;
    tVariant* params;
    long count;
    IMemoryManager* memory;

    std::string text(long index, std::string_view name) const;
    // A text that is only shown in the log: never refused.
    std::string shown(long index) const;
    bool boolean(long index, std::string_view name) const;
    std::int32_t integer(long index, std::string_view name) const;
    double amount(long index, std::string_view name) const;
    ArgumentKind kind(long index) const;
    // The device id of the first parameter, when it is a text that is UTF-16.
    std::optional<std::string> deviceId() const;

    // Texts as UTF-8 goes to the host; a document also with the characters its
    // XML reader refuses replaced; a shown text with U+FFFD for what is no
    // UTF-8.
    void putText(long index, std::string_view utf8) const;
    void putWide(long index, const WideString& text) const;
    void putDocument(long index, std::string_view document) const;
    void putShown(long index, std::string_view utf8) const;
    void putInteger(long index, std::int32_t value) const;
    // The method's output document in parameter `index` when it succeeded; its
    // success.
    bool handDocument(long index, const Outcome& outcome) const;
};

// The host method's side of a driver method: reads the host's arguments,
// calls the driver method with plain values, and writes what it hands back.
// The boolean is the driver method's success.
using Handler = bool (*)(Call& call, const HostCall& host);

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
// Whether the method makes the register act (a shift, cash, the fiscal storage,
// a report that is a fiscal document) otherwise than with a receipt: then a
// receipt whose answer was lost is no longer sent again as it went
// (ReceiptDoubt, records/session.h).
constexpr bool endsReceiptDoubt(long number) {
    return number == eMethOpenShift || number == eMethCloseShift || number == eMethCashInOutcome ||
           number == eMethOperationFN || number == eMethReportCurrentStatusOfSettlements;
}
// Whether the method works with the register its device id names: sends it
// something, or uses the session's marking-code state of it.
constexpr bool worksWithRegister(long number) {
    return takesDeviceId(number) && number != eMethClose && number != eMethGetLineLength &&
           number != eMethOpenCashDrawer && number != eMethConfirmKM;
}

}  // namespace velto
