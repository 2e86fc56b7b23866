#include "component/method_table.h"

#include <iterator>

#include "component/adapters.h"

namespace velto {

namespace {

// Keeps the rows short. It is undefined right after the table, because a one-letter macro would
// otherwise rewrite later uses of that name.
#define W(s) VELTO_WIDE(s)

// A row without a handler answers "unsupported" until its driver method exists;
// only the kind Fixed needs none.
constexpr MethodSpec kMethods[] = {
    {eMethDelay, W("Delay"), W("Пауза"), 1, Dispatch::Unsupported},
    {eMethStartScreenWatch, W("StartScreenWatch"), W("НачатьОтслеживаниеЭкрана"), 0,
     Dispatch::Unsupported},
    {eMethGetVersion, W("GetVersion"), W("ПолучитьНомерВерсии"), 0, Dispatch::OwnResult,
     adaptGetVersion},
    {eMethGetInterfaceRevision, W("GetInterfaceRevision"), W("ПолучитьРевизиюИнтерфейса"), 0,
     Dispatch::Fixed, adaptInterfaceRevision},
    {eMethGetDescription, W("GetDescription"), W("ПолучитьОписание"), 1, Dispatch::OwnResult,
     adaptGetDescription},
    {eMethGetLastError, W("GetLastError"), W("ПолучитьОшибку"), 1, Dispatch::IgnoredResult,
     adaptGetLastError},
    {eMethGetParameters, W("GetParameters"), W("ПолучитьПараметры"), 1, Dispatch::OwnResult,
     adaptGetParameters},
    {eMethSetParameter, W("SetParameter"), W("УстановитьПараметр"), 2, Dispatch::OwnResult,
     adaptSetParameter},
    {eMethOpen, W("Open"), W("Подключить"), 1, Dispatch::OwnResult, adaptOpen},
    {eMethClose, W("Close"), W("Отключить"), 1, Dispatch::OwnResult, adaptClose},
    {eMethDeviceTest, W("DeviceTest"), W("ТестУстройства"), 2, Dispatch::Flag, adaptDeviceTest},
    {eMethGetAdditionalActions, W("GetAdditionalActions"), W("ПолучитьДополнительныеДействия"), 1,
     Dispatch::IgnoredResult, adaptGetAdditionalActions, nullptr, Dialect::Shared, nullptr,
     "addinCashboxMethods::methGetAdditionalActions res =  "},
    {eMethDoAdditionalAction, W("DoAdditionalAction"), W("ВыполнитьДополнительноеДействие"), 1,
     Dispatch::OwnResult, adaptDoAdditionalAction},
    {eMethGetDataKKT, W("GetDataKKT"), W("ПолучитьПараметрыККТ"), 2, Dispatch::Flag,
     adaptGetDataKKT12, adaptGetDataKKT105, Dialect::Separate},
    {eMethOperationFN, W("OperationFN"), W("ОперацияФН"), 3, Dispatch::Flag, adaptOperationFN12,
     adaptOperationFN105, Dialect::Separate},
    {eMethOpenShift, W("OpenShift"), W("ОткрытьСмену"), 3, Dispatch::Flag, adaptOpenShift12,
     adaptOpenShift105, Dialect::Separate},
    {eMethCloseShift, W("CloseShift"), W("ЗакрытьСмену"), 3, Dispatch::Flag, adaptCloseShift12,
     adaptCloseShift105, Dialect::Separate},
    {eMethProcessCheck, W("ProcessCheck"), W("СформироватьЧек"), 4, Dispatch::Flag,
     adaptProcessCheck12, adaptProcessCheck105, Dialect::Separate},
    {eMethProcessCorrectionCheck, W("ProcessCorrectionCheck"), W("СформироватьЧекКоррекции"), 4,
     Dispatch::Flag, adaptProcessCorrectionCheck},
    {eMethPrintTextDocument, W("PrintTextDocument"), W("НапечататьТекстовыйДокумент"), 2,
     Dispatch::Flag, adaptPrintTextDocument12, adaptPrintTextDocument105, Dialect::Separate},
    {eMethCashInOutcome, W("CashInOutcome"), W("НапечататьЧекВнесенияВыемки"), 3, Dispatch::Flag,
     adaptCashInOutcome, nullptr, Dialect::Shared, "eMethCashInOutcome CallAsFunc"},
    {eMethPrintXReport, W("PrintXReport"), W("НапечататьОтчетБезГашения"), 2, Dispatch::Flag,
     adaptPrintXReport12, adaptPrintXReport105, Dialect::Separate},
    {eMethPrintCheckCopy, W("PrintCheckCopy"), W("НапечататьКопиюЧека"), 2, Dispatch::Flag,
     adaptPrintCheckCopy},
    {eMethGetCurrentStatus, W("GetCurrentStatus"), W("ПолучитьТекущееСостояние"), 3, Dispatch::Flag,
     adaptGetCurrentStatus12, adaptGetCurrentStatus105, Dialect::Separate},
    {eMethReportCurrentStatusOfSettlements, W("ReportCurrentStatusOfSettlements"),
     W("ОтчетОТекущемСостоянииРасчетов"), 3, Dispatch::Flag, adaptSettlementsReport},
    {eMethOpenCashDrawer, W("OpenCashDrawer"), W("ОткрытьДенежныйЯщик"), 1, Dispatch::Fixed,
     nullptr, nullptr, Dialect::Shared, "eMethOpenCashDrawer CallAsFunc"},
    {eMethGetLineLength, W("GetLineLength"), W("ПолучитьШиринуСтроки"), 2, Dispatch::OwnResult,
     adaptGetLineLength},
    {eMethOpenSessionRegistrationKM, W("OpenSessionRegistrationKM"),
     W("ОткрытьСессиюРегистрацииКМ"), 1, Dispatch::Flag, adaptOpenSessionRegistrationKM, nullptr,
     Dialect::Only12},
    {eMethCloseSessionRegistrationKM, W("CloseSessionRegistrationKM"),
     W("ЗакрытьСессиюРегистрацииКМ"), 1, Dispatch::Flag, adaptCloseSessionRegistrationKM, nullptr,
     Dialect::Only12},
    {eMethRequestKM, W("RequestKM"), W("ЗапросКМ"), 3, Dispatch::Flag, adaptRequestKM, nullptr,
     Dialect::Only12},
    {eMethGetProcessingKMResult, W("GetProcessingKMResult"), W("ПолучитьРезультатыЗапросаКМ"), 3,
     Dispatch::Flag, adaptGetProcessingKMResult, nullptr, Dialect::Only12,
     "eMethGetProcessingKMResult CallAsFunc"},
    {eMethConfirmKM, W("ConfirmKM"), W("ПодтвердитьКМ"), 3, Dispatch::Flag, adaptConfirmKM, nullptr,
     Dialect::Only12, "eMethConfirmKM CallAsFunc", nullptr, "eMethConfirmKM CallAsFunc false"},
    {eMethEquipmentParameters, W("EquipmentParameters"), W("ПараметрыОборудования"), 2,
     Dispatch::Flag, adaptEquipmentParameters, nullptr, Dialect::Shared,
     "eMethEquipmentParameters CallAsFunc"},
    {eMethConnectEquipment, W("ConnectEquipment"), W("ПодключитьОборудование"), 3, Dispatch::Flag,
     adaptConnectEquipment, nullptr, Dialect::Shared, "eMethConnectEquipment CallAsFunc"},
    {eMethDisconnectEquipment, W("DisconnectEquipment"), W("ОтключитьОборудование"), 1,
     Dispatch::Fixed, adaptDisconnectEquipment, nullptr, Dialect::Shared,
     "eMethDisconnectEquipment CallAsFunc"},
    {eMethEquipmentTest, W("EquipmentTest"), W("ТестированиеОборудования"), 4, Dispatch::Flag,
     adaptEquipmentTest},
    {eMethSetApplicationInformation, W("SetApplicationInformation"),
     W("УстановитьИнформациюПриложения"), 1, Dispatch::Flag, adaptSetApplicationInformation},
};

#undef W

// Evaluated by the compiler in the static_assert below. Number and index must agree because
// findMethodSpec indexes by number and does not compare it with the row. If the Open and Close
// rows changed places, kMethods[8].number would be 9, the result false, and the build would stop.
constexpr bool rowsMatchTheirNumbers() {
    for (long i = 0; i < kMethodCount; ++i) {
        if (kMethods[i].number != i) {
            return false;
        }
    }
    return true;
}
// kMethodCount is written by hand, and the loop above looks no further than it. A row added
// without raising the count would pass that loop unseen, so the sizes are compared as well.
static_assert(std::size(kMethods) == kMethodCount);
static_assert(rowsMatchTheirNumbers(), "every row sits at the index of its method number");

// Linear scan over one name column; the member pointer picks english or russian, so both languages
// share the loop. Whole names are compared, so "Open" does not match OpenShift. The first match
// wins, and its index is the method number itself.
long indexOf(WideStringView name, const WCHAR_T* MethodSpec::*column) {
    for (long i = 0; i < kMethodCount; ++i) {
        if (name == kMethods[i].*column) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// The pointer leads into constant data of static lifetime: callers do not own it and must not free
// it.
const MethodSpec* findMethodSpec(long number) {
    // The number is signed and may be anything, so both ends are tested: 0 and 36 are rows, -1 and
    // 37 are not.
    if (number < 0 || number >= kMethodCount) {
        return nullptr;
    }
    return &kMethods[number];
}

long findMethodNumber(WideStringView name) {
    const long english = indexOf(name, &MethodSpec::english);
    // Zero is a valid number (Delay), so the test is >= 0 and not plain truth. For "Пауза" the
    // English pass gives -1 and the Russian pass gives 0.
    return english >= 0 ? english : indexOf(name, &MethodSpec::russian);
}

// Hands out the table's own literal, not a copy; a caller that has to give ownership away must
// copy it first.
const WCHAR_T* methodName(long number, long alias) {
    const MethodSpec* spec = findMethodSpec(number);
    if (spec == nullptr) {
        return nullptr;
    }
    switch (alias) {
        case 0:
            return spec->english;
        case 1:
            return spec->russian;
        default:
            return nullptr;
    }
}

// An unknown number gives 0, the same as a method without parameters such as GetVersion; a caller
// that must tell them apart asks findMethodSpec.
long methodParamCount(long number) {
    const MethodSpec* spec = findMethodSpec(number);
    return spec == nullptr ? 0 : spec->params;
}

}  // namespace velto
