// Every document of the host through the method that reads it: the input's
// first byte picks the method, the rest is the document, handed over as host
// text (fuzz::hostUnits). The register gives its ordinary answers, and every
// request the driver builds from the document must be well-formed.
//
// The table only grows at its end: the kept inputs name their method by position.
#include <charconv>
#include <string>
#include <string_view>

#include "../tools/common/real_number.h"
#include "component/method_table.h"
#include "formats/document.h"
#include "harness.h"
#include "records/session.h"
#include "records/settings.h"

using namespace velto;

namespace {

using fuzz::callDriver;
using fuzz::HostArg;

HostArg text(std::string_view value) {
    return HostArg::text(value);
}

HostArg out() {
    return HostArg::out();
}

// A check result that the register gave earlier for the code of the demo sale,
// so that a package selling that code carries it.
void storeCheckResult() {
    Json document = Json::object();
    document["rawLabel"] =
        "0104601234567890215aBc1dEf\x1d"
        "93Xy9z";
    document["reqCode2105"] = 0;
    document["st2109"] = 1;
    document["reqResult"] = 1;
    fuzz::marking().storeCheckResult(document["rawLabel"].get<std::string>(), document.dump());
}

void receipt(long method, std::string_view package) {
    callDriver(method, {text("1"), HostArg::boolean(false), text(package), out()});
}

void statusCall(long method, std::string_view input) {
    callDriver(method, {text("1"), text(input), out()});
}

struct Method {
    bool use105;
    void (*run)(std::string_view document);
};

const Method kMethods[] = {
    {false,
     [](std::string_view d) {
         storeCheckResult();
         receipt(eMethProcessCheck, d);
     }},
    {true, [](std::string_view d) { receipt(eMethProcessCheck, d); }},
    {false,
     [](std::string_view d) {
         storeCheckResult();
         receipt(eMethProcessCorrectionCheck, d);
     }},
    {false, [](std::string_view d) { statusCall(eMethOpenShift, d); }},
    {true, [](std::string_view d) { statusCall(eMethOpenShift, d); }},
    {false, [](std::string_view d) { statusCall(eMethCloseShift, d); }},
    {true, [](std::string_view d) { statusCall(eMethCloseShift, d); }},
    {false,
     [](std::string_view d) {
         callDriver(eMethRequestKM, {text("1"), text(d), out()});
         callDriver(eMethGetProcessingKMResult, {text("1"), out(), out()});
     }},
    {false,
     [](std::string_view d) {
         callDriver(eMethOperationFN, {text("1"), HostArg::integer(1), text(d)});
     }},
    {true,
     [](std::string_view d) {
         callDriver(eMethOperationFN, {text("1"), HostArg::integer(2), text(d)});
     }},
    {false,
     [](std::string_view d) {
         callDriver(eMethPrintTextDocument, {text("1"), text(d)});
     }},
    {true,
     [](std::string_view d) {
         callDriver(eMethPrintTextDocument, {text("1"), text(d)});
     }},
    // Connection parameters, then calls that take the address, the credentials,
    // the client identifier and the dialect from them.
    {false,
     [](std::string_view d) {
         callDriver(eMethConnectEquipment, {out(), text("ККТ"), text(d)});
         statusCall(eMethGetCurrentStatus, "");
         callDriver(eMethPrintXReport, {text("1"), out()});
         callDriver(eMethGetParameters, {out()});
     }},
    {false,
     [](std::string_view d) {
         callDriver(eMethEquipmentTest, {text("ККТ"), text(d), out(), out()});
     }},
    // The number of the document to copy.
    {false,
     [](std::string_view d) {
         callDriver(eMethPrintCheckCopy, {text("1"), text(d)});
     }},
    // SetParameter: the name up to the first line break, the value after it.
    {false,
     [](std::string_view d) {
         const std::size_t split = d.find('\n');
         const std::string_view name = d.substr(0, split);
         const std::string_view value = split == std::string_view::npos ? "" : d.substr(split + 1);
         callDriver(eMethSetParameter, {text(name), text(value)});
         statusCall(eMethOpenShift, "");
     }},
    // CashInOutcome: the amount up to the first line break ("nan", "-1e308" and
    // the like included), the document after it.
    {false,
     [](std::string_view d) {
         const std::size_t split = d.find('\n');
         const std::string_view number = d.substr(0, split);
         double amount = 0;
         velto::tools::readReal(number, amount);
         const std::string_view input = split == std::string_view::npos ? "" : d.substr(split + 1);
         callDriver(eMethCashInOutcome, {text("1"), text(input), HostArg::real(amount)});
     }},
};

constexpr std::size_t kDocumentMethodCount = sizeof(kMethods) / sizeof(kMethods[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const Method& method = kMethods[fuzz::selectorOf(data, size, kDocumentMethodCount)];
    fuzz::resetDriver();
    fuzz::setUse105(method.use105);
    method.run(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    fuzz::resetDriver();
    return 0;
}
