/*
 * Turns calls of the host into calls of the driver's methods. An adapter reads its parameters by
 * index through HostCall, passes plain values to a driver function, and writes what comes back
 * into the host's out-parameters or into host.result. The bool it returns tells whether the
 * operation succeeded; queries and settings mostly return true whatever they found. Operations
 * that yield an Outcome write its document only on success. HostCall also carries the memory
 * object that the text writers need to hand strings over to the host.
 */
#include "component/adapters.h"

#include "driver/identity.h"
#include "driver/settings_methods.h"
#include "marking/marking.h"
#include "operations/printing.h"
#include "operations/registration.h"
#include "operations/settlements.h"
#include "operations/shift.h"
#include "operations/status.h"
#include "receipts/receipt_v105.h"
#include "receipts/receipt_v12.h"

namespace velto {

// ---- HostCall

std::string HostCall::text(long index, std::string_view name) const {
    // A text that cannot be read throws ArgumentError. Of the adapters here only adaptSetParameter
    // catches it; from the others it passes up to the caller, before the driver method has been
    // entered.
    return readTextArg(params, count, index, name);
}

// The form for values that must not refuse a call: it takes no parameter name, and
// adaptSetParameter relies on it to show a name whose strict read may just have failed.
std::string HostCall::shown(long index) const {
    return readLoggedTextArg(params, count, index);
}

bool HostCall::boolean(long index, std::string_view name) const {
    return readBoolArg(params, count, index, name);
}

std::int32_t HostCall::integer(long index, std::string_view name) const {
    return readIntArg(params, count, index, name);
}

double HostCall::amount(long index, std::string_view name) const {
    return readAmountArg(params, count, index, name);
}

ArgumentKind HostCall::kind(long index) const {
    return argumentKind(params, count, index);
}

// The index is fixed at 0, which is why the adapters of device operations start their own
// arguments at 1.
std::optional<std::string> HostCall::deviceId() const {
    return readDeviceIdArg(params, count, 0);
}

void HostCall::putText(long index, std::string_view utf8) const {
    putHostUtf8(utf8, outParam(params, count, index), memory);
}

void HostCall::putWide(long index, const WideString& text) const {
    putHostText(text.c_str(), outParam(params, count, index), memory);
}

void HostCall::putDocument(long index, std::string_view document) const {
    putHostDocument(document, outParam(params, count, index), memory);
}

// For text that may hold something with no valid encoding: it goes through the replacing writer,
// where putText uses the strict one.
void HostCall::putShown(long index, std::string_view utf8) const {
    putHostUtf8Replacing(utf8, outParam(params, count, index), memory);
}

// When outParam gives no variant for the index, the number is dropped silently and the adapter
// goes on.
void HostCall::putInteger(long index, std::int32_t value) const {
    if (tVariant* out = outParam(params, count, index)) {
        putHostInt(out, value);
    }
}

// On failure the out-parameter is left as the host passed it. The outcome's flag is returned
// either way, so an adapter can end with this call.
bool HostCall::handDocument(long index, const Outcome& outcome) const {
    if (outcome.ok) {
        // The documents carry the register's texts, which must never fail an
        // operation that the register has carried out.
        putDocument(index, outcome.document);
    }
    return outcome.ok;
}

// ---- The driver's own methods

bool adaptGetVersion(Call&, const HostCall& host) {
    // The version is the call's own result, not a parameter, so it bypasses the HostCall writers.
    putHostUtf8(methGetVersion(), host.result, host.memory);
    return true;
}

bool adaptInterfaceRevision(Call&, const HostCall& host) {
    constexpr std::int32_t kInterfaceRevision = 4007;
    putHostInt(host.result, kInterfaceRevision);
    return true;
}

// With params present the count is taken as 1, so index 0 is written even if the host announced 0
// parameters. With null params the count is 0 and index 0 lies outside it.
bool adaptGetDescription(Call&, const HostCall& host) {
    // The description goes into the first parameter whatever count the host gave.
    putHostUtf8(methGetDescription(), outParam(host.params, host.params != nullptr ? 1 : 0, 0),
                host.memory);
    return true;
}

// Text and code come from one record fetched once, so the two always describe the same error.
bool adaptGetLastError(Call& call, const HostCall& host) {
    const LastErrorRecord record = methGetLastError(call);
    host.putText(0, record.text);
    putHostInt(host.result, record.code);
    return true;
}

bool adaptGetParameters(Call& call, const HostCall& host) {
    host.putText(0, methGetParameters(call));
    return true;
}

bool adaptSetParameter(Call& call, const HostCall& host) {
    // The value's type decides which setter takes it; each type is read through
    // its own member. A setting never fails: a name or a value that cannot be
    // read (a value that is none of the three, a fraction, a text that is no
    // UTF-16) is ignored, and the log says so.
    try {
        // The name is read before the value's kind is looked at, so an unreadable name ends in the
        // catch below and no setter runs.
        const std::string name = host.text(0, "Name");
        switch (host.kind(1)) {
            case ArgumentKind::Text:
                return methSetWSParameter(call, name, host.text(1, "Value"));
            case ArgumentKind::Boolean:
                return methSetBoolParameter(call, name, host.boolean(1, "Value"));
            // Takes integers and also every kind that is neither text nor boolean; the integer
            // reader rejects what is not a whole number, and the catch then ignores it.
            default:
                return methSetIntParameter(call, name, host.integer(1, "Value"));
        }
    } catch (const ArgumentError& ignored) {
        ignoreUnreadableSetting(host.shown(0), ignored.what());
        // True here means only that the call was handled. When the value could be read, the
        // setter's own answer is returned instead.
        return true;
    }
}

bool adaptOpen(Call& call, const HostCall& host) {
    host.putWide(0, methOpen(call));
    return true;
}

bool adaptClose(Call& call, const HostCall&) {
    methClose(call);
    return true;
}

// The description is written whether or not the test passed, so the host can show the reason for a
// failure.
bool adaptDeviceTest(Call& call, const HostCall& host) {
    const ConnectionTest test = methDeviceTest(call);
    host.putText(0, test.description);
    host.putText(1, "");
    return test.ok;
}

bool adaptGetAdditionalActions(Call& call, const HostCall& host) {
    host.putText(0, methGetAdditionalActions(call));
    return true;
}

bool adaptDoAdditionalAction(Call& call, const HostCall&) {
    methDoAdditionalAction(call);
    return true;
}

bool adaptGetLineLength(Call& call, const HostCall& host) {
    host.putInteger(1, methGetLineLength(call));
    return true;
}

bool adaptEquipmentParameters(Call& call, const HostCall& host) {
    // The equipment type is only shown: never a reason to fail.
    host.putText(1, methEquipmentParameters(call, host.shown(0)));
    return true;
}

// Parameter 0 is output here, not a device ID to read: it is filled only after a successful
// connection. The host's parameter count is passed on as well, since the method takes it into
// account.
bool adaptConnectEquipment(Call& call, const HostCall& host) {
    const std::string parameters = host.text(2, "ConnectionParameters");
    const Outcome connected = methConnectEquipment(call, host.count, host.shown(1), parameters);
    if (connected.ok) {
        host.putText(0, connected.document);
    }
    return connected.ok;
}

bool adaptDisconnectEquipment(Call& call, const HostCall& host) {
    const std::optional<std::string> id = host.deviceId();
    // The view points into the local id, which lives until the call returns. An absent ID stays
    // nullopt and does not become an empty text.
    methDisconnectEquipment(call, id ? std::optional<std::string_view>(*id) : std::nullopt);
    return true;
}

bool adaptEquipmentTest(Call& call, const HostCall& host) {
    const ConnectionTest test = methEquipmentTest(call, host.text(1, "ConnectionParameters"));
    host.putText(2, test.description);
    // The address came from the host's parameters, where a character reference
    // can stand for something that is no text; it is only shown here.
    host.putShown(3, test.information);
    return test.ok;
}

bool adaptSetApplicationInformation(Call& call, const HostCall& host) {
    methSetApplicationInformation(call, host.shown(0));
    return true;
}

// ---- Registration and the fiscal storage

bool adaptGetDataKKT12(Call& call, const HostCall& host) {
    return host.handDocument(1, methGetDataKKTv12(call));
}

bool adaptGetDataKKT105(Call& call, const HostCall& host) {
    return host.handDocument(1, methGetDataKKTv105(call));
}

namespace {

// The driver method is a template argument, so both protocol versions share one way of reading the
// parameters.
template <bool (*Method)(const Call&, std::int32_t, std::string_view)>
bool operationFN(Call& call, const HostCall& host) {
    // The type has to be read first, because it decides whether parameter 2 is read strictly or
    // only for display.
    const std::int32_t type = host.integer(1, "OperationType");
    // Only a registration sends the document; for the other types it is only
    // shown in the log, and never a reason to refuse.
    const std::string input =
        operationSendsDocument(type) ? host.text(2, "ParametersFiscal") : host.shown(2);
    return Method(call, type, input);
}

}  // namespace

bool adaptOperationFN12(Call& call, const HostCall& host) {
    return operationFN<methOperationFNv12>(call, host);
}

bool adaptOperationFN105(Call& call, const HostCall& host) {
    return operationFN<methOperationFNv105>(call, host);
}

// ---- Shifts, status, reports and printing

bool adaptOpenShift12(Call& call, const HostCall& host) {
    // The input text is read before the method is entered, so an unreadable one throws and no
    // shift is opened. The other shift adapters work the same way.
    return host.handDocument(2, methOpenShiftv12(call, host.text(1, "InputParameters")));
}

bool adaptOpenShift105(Call& call, const HostCall& host) {
    return host.handDocument(2, methOpenShiftv105(call, host.text(1, "InputParameters")));
}

bool adaptCloseShift12(Call& call, const HostCall& host) {
    return host.handDocument(2, methCloseShiftv12(call, host.text(1, "InputParameters")));
}

bool adaptCloseShift105(Call& call, const HostCall& host) {
    return host.handDocument(2, methCloseShiftv105(call, host.text(1, "InputParameters")));
}

// Parameter 1 is not read, yet the document still goes to index 2.
bool adaptGetCurrentStatus12(Call& call, const HostCall& host) {
    return host.handDocument(2, methGetCurrentStatusv12(call));
}

bool adaptGetCurrentStatus105(Call& call, const HostCall& host) {
    return host.handDocument(2, methGetCurrentStatusv105(call));
}

bool adaptSettlementsReport(Call& call, const HostCall& host) {
    // The input parameters are only shown in the log.
    return host.handDocument(2, methReportCurrentStatusOfSettlementsv12(call, host.shown(1)));
}

// The report gives no document back, so the method's answer is the whole result.
bool adaptPrintXReport12(Call& call, const HostCall&) {
    return methPrintXReportv12(call);
}

bool adaptPrintXReport105(Call& call, const HostCall&) {
    return methPrintXReportv105(call);
}

bool adaptPrintCheckCopy(Call& call, const HostCall& host) {
    return methPrintCheckCopyv12(call, host.text(1, "CheckNumber"));
}

bool adaptPrintTextDocument12(Call& call, const HostCall& host) {
    return methPrintTextDocumentv12(call, host.text(1, "DocumentPackage"));
}

bool adaptPrintTextDocument105(Call& call, const HostCall& host) {
    return methPrintTextDocumentv105(call, host.text(1, "DocumentPackage"));
}

bool adaptCashInOutcome(Call& call, const HostCall& host) {
    // The input parameters are only shown in the log.
    const std::string requestData = host.shown(1);
    // The amount is passed on as a double; nothing is rounded or converted at this level.
    return methCashInOutcome(call, requestData, host.amount(2, "Amount"));
}

// ---- Receipts

bool adaptProcessCheck12(Call& call, const HostCall& host) {
    // Read in a statement of its own because C++ leaves the order of evaluating arguments open.
    // This way the flag is always read before the package, and if both are unreadable the error is
    // the flag's.
    const bool notPrint = host.boolean(1, "Electronically");
    return host.handDocument(3, methProcessCheckv12(call, notPrint, host.text(2, "CheckPackage")));
}

bool adaptProcessCheck105(Call& call, const HostCall& host) {
    const bool notPrint = host.boolean(1, "Electronically");
    return host.handDocument(3, methProcessCheckv105(call, notPrint, host.text(2, "CheckPackage")));
}

bool adaptProcessCorrectionCheck(Call& call, const HostCall& host) {
    const bool notPrint = host.boolean(1, "Electronically");
    return host.handDocument(
        3, methProcessCorrectionCheckv12(call, notPrint, host.text(2, "CheckPackage")));
}

// ---- Marking codes

bool adaptOpenSessionRegistrationKM(Call& call, const HostCall& host) {
    return methOpenSessionRegistrationKM(call, host.shown(0));
}

bool adaptCloseSessionRegistrationKM(Call& call, const HostCall& host) {
    return methCloseSessionRegistrationKM(call, host.shown(0));
}

bool adaptRequestKM(Call& call, const HostCall& host) {
    // Must come before the request is read: if that read throws or the check fails,
    // adaptGetProcessingKMResult would otherwise still find the result of the previous code.
    forgetLastProcessingKMResult(call);
    const Outcome checked = methRequestKM(call, host.text(1, "RequestKM"));
    if (checked.ok) {
        host.putText(2, checked.document);
    }
    return checked.ok;
}

// The call returns true with or without a result; the number in parameter 2 tells the two apart.
bool adaptGetProcessingKMResult(Call& call, const HostCall& host) {
    const WideString stored = methGetProcessingKMResult(call);
    if (stored.empty()) {
        // 1 means nothing is stored; parameter 1 is then left untouched.
        host.putInteger(2, 1);
        return true;
    }
    // 0 goes with a result, whose text follows in parameter 1.
    host.putInteger(2, 0);
    host.putWide(1, stored);
    return true;
}

// All three values are taken in their shown form, so an unreadable one does not stop the
// confirmation, and the host gets true in any case.
bool adaptConfirmKM(Call& call, const HostCall& host) {
    methConfirmKM(call, host.shown(0), host.shown(1), host.shown(2));
    return true;
}

}  // namespace velto
