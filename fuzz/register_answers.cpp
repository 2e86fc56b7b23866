// Every answer of the register through the operation that reads it: the input's
// first byte picks a call of either dialect, the rest is what the register
// answers. A call that asks the register more than once takes its answers in
// turn, separated by kAnswerSeparator; the ones not given are the register's
// ordinary answers. The host's documents are ordinary ones (documents.h).
//
// The table only grows at its end: the kept inputs name their call by position.
#include <string_view>

#include "component/method_table.h"
#include "documents.h"
#include "harness.h"
#include "records/settings.h"

namespace {

using fuzz::callDriver;
using fuzz::HostArg;

HostArg text(std::string_view value) {
    return HostArg::text(value);
}

HostArg out() {
    return HostArg::out();
}

// The status and shift calls: device, input document, output document.
void statusCall(long method, const char* input) {
    callDriver(method, {text("1"), text(input), out()});
}

void receipt(long method, const char* package) {
    callDriver(method, {text("1"), HostArg::boolean(false), text(package), out()});
}

void operationFN(std::int32_t type) {
    callDriver(eMethOperationFN,
               {text("1"), HostArg::integer(type), text(fuzz::kParametersFiscal)});
}

void requestKM() {
    callDriver(eMethRequestKM, {text("1"), text(fuzz::kRequestKM), out()});
    callDriver(eMethGetProcessingKMResult, {text("1"), out(), out()});
}

struct Call {
    bool use105;
    std::size_t answers;  // how many times the call asks the register
    void (*run)();
};

const Call kCalls[] = {
    // ---- format 1.2
    {false, 1,
     [] {
         callDriver(eMethDeviceTest, {out(), out()});
     }},
    {false, 1,
     [] {
         callDriver(eMethEquipmentTest, {text("ККТ"), text(fuzz::kConnection), out(), out()});
     }},
    {false, 1,
     [] {
         callDriver(eMethGetDataKKT, {text("1"), out()});
     }},
    {false, 1, [] { operationFN(1); }},
    {false, 1, [] { operationFN(3); }},
    {false, 1, [] { statusCall(eMethOpenShift, fuzz::kCashier); }},
    {false, 1, [] { statusCall(eMethCloseShift, fuzz::kCashier); }},
    {false, 1, [] { receipt(eMethProcessCheck, fuzz::kSale12); }},
    {false, 1, [] { receipt(eMethProcessCorrectionCheck, fuzz::kCorrection); }},
    {false, 1,
     [] {
         callDriver(eMethPrintTextDocument, {text("1"), text(fuzz::kTextDocument)});
     }},
    {false, 1,
     [] {
         callDriver(eMethCashInOutcome, {text("1"), text(fuzz::kCashier), HostArg::real(1000.5)});
     }},
    {false, 1,
     [] {
         callDriver(eMethPrintXReport, {text("1"), out()});
     }},
    {false, 1,
     [] {
         callDriver(eMethPrintCheckCopy, {text("1"), text("2")});
     }},
    {false, 1, [] { statusCall(eMethGetCurrentStatus, ""); }},
    {false, 1, [] { statusCall(eMethReportCurrentStatusOfSettlements, ""); }},
    {false, 1, [] { callDriver(eMethOpenSessionRegistrationKM, {text("1")}); }},
    {false, 1, [] { callDriver(eMethCloseSessionRegistrationKM, {text("1")}); }},
    {false, 1, requestKM},
    // The stored result of a check goes into the receipt that sells the code.
    {false, 2,
     [] {
         requestKM();
         receipt(eMethProcessCheck, fuzz::kSale12);
     }},
    // ---- format 1.05
    {true, 1,
     [] {
         callDriver(eMethDeviceTest, {out(), out()});
     }},
    {true, 1,
     [] {
         callDriver(eMethGetDataKKT, {text("1"), out()});
     }},
    {true, 1, [] { operationFN(2); }},
    {true, 1, [] { statusCall(eMethOpenShift, fuzz::kCashier); }},
    // The X report, the status, then the close.
    {true, 3, [] { statusCall(eMethCloseShift, fuzz::kCashier); }},
    {true, 1, [] { receipt(eMethProcessCheck, fuzz::kSale105); }},
    {true, 1,
     [] {
         callDriver(eMethPrintTextDocument, {text("1"), text(fuzz::kTextDocument)});
     }},
    {true, 1,
     [] {
         callDriver(eMethCashInOutcome, {text("1"), text(fuzz::kCashier), HostArg::real(-250.5)});
     }},
    {true, 1,
     [] {
         callDriver(eMethPrintXReport, {text("1"), out()});
     }},
    {true, 1, [] { statusCall(eMethGetCurrentStatus, ""); }},
    {true, 1, [] { operationFN(3); }},
};

constexpr std::size_t kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Call& call = kCalls[fuzz::selectorOf(data, size, kCallCount)];
    const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::resetDriver();
    settings().use105Version = call.use105;
    fuzz::queueAnswers(fuzz::splitAnswers(payload, call.answers));
    call.run();
    fuzz::resetDriver();
    return 0;
}
