// Every answer of the register through the operation that reads it: the input's
// first byte picks a call of either dialect, the rest is what the register
// answers. A call that asks the register more than once takes its answers in
// turn, separated by kAnswerSeparator; the ones not given are the register's
// ordinary answers. The host's documents are ordinary ones (documents.h).
//
// The table only grows at its end: the kept inputs name their call by position.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "component/method_table.h"
#include "documents.h"
#include "harness.h"
#include "platform/host_values.h"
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

// How the answer to a request that makes the register act says it was done;
// read here independently of the driver, so that a call that answers true on
// anything else is a finding.
enum class Done {
    Unchecked,
    Json,  // "result" present and the integer 0
    // The same, or an object without "result": the methods that read nothing
    // more of such an answer count it as done.
    JsonOrNoResult,
    Xml,  // no "document/result" that is a whole number other than 0
};

struct AnsweredCall {
    bool use105;
    std::size_t answers;  // how many times the call asks the register
    void (*run)();
    Done done = Done::Unchecked;
};

// Whether a JSON answer says done; nothing when this reading cannot tell (the
// driver reads texts that are no UTF-8, or hold half a surrogate pair, with
// U+FFFD in their place; here such an answer is not judged).
std::optional<bool> saysDone12(const std::string& answer, bool orNoResult) {
    auto document = nlohmann::ordered_json::parse(answer, nullptr, false);
    if (document.is_discarded()) {
        document = nlohmann::ordered_json::parse(toValidUtf8(answer), nullptr, false);
        if (document.is_discarded()) {
            return std::nullopt;
        }
    }
    if (!document.is_object()) {
        return false;
    }
    const auto result = document.find("result");
    if (result == document.end()) {
        return orNoResult;
    }
    return result->is_number_integer() && result->get<std::int64_t>() == 0;
}

bool refuses105(const std::string& answer) {
    tinyxml2::XMLDocument document;
    if (document.Parse(answer.data(), answer.size()) != tinyxml2::XML_SUCCESS) {
        return false;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement("document");
    const tinyxml2::XMLElement* result =
        root != nullptr ? root->FirstChildElement("result") : nullptr;
    const char* text = result != nullptr ? result->GetText() : nullptr;
    if (text == nullptr) {
        return false;
    }
    std::string_view digits(text);
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t' ||
                               digits.front() == '\r' || digits.front() == '\n')) {
        digits.remove_prefix(1);
    }
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t' ||
                               digits.back() == '\r' || digits.back() == '\n')) {
        digits.remove_suffix(1);
    }
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return !digits.empty() && error == std::errc{} && end == digits.data() + digits.size() &&
           value != 0;
}

const AnsweredCall kCalls[] = {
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
    {false, 1, [] { operationFN(1); }, Done::JsonOrNoResult},
    {false, 1, [] { operationFN(3); }, Done::JsonOrNoResult},
    {false, 1, [] { statusCall(eMethOpenShift, fuzz::kCashier); }, Done::Json},
    {false, 1, [] { statusCall(eMethCloseShift, fuzz::kCashier); }, Done::JsonOrNoResult},
    {false, 1, [] { receipt(eMethProcessCheck, fuzz::kSale12); }, Done::Json},
    {false, 1, [] { receipt(eMethProcessCorrectionCheck, fuzz::kCorrection); }, Done::Json},
    {false, 1,
     [] {
         callDriver(eMethPrintTextDocument, {text("1"), text(fuzz::kTextDocument)});
     },
     Done::Json},
    {false, 1,
     [] {
         callDriver(eMethCashInOutcome, {text("1"), text(fuzz::kCashier), HostArg::real(1000.5)});
     },
     Done::Json},
    {false, 1,
     [] {
         callDriver(eMethPrintXReport, {text("1"), out()});
     },
     Done::JsonOrNoResult},
    {false, 1,
     [] {
         callDriver(eMethPrintCheckCopy, {text("1"), text("2")});
     },
     Done::Json},
    {false, 1, [] { statusCall(eMethGetCurrentStatus, ""); }},
    {false, 1, [] { statusCall(eMethReportCurrentStatusOfSettlements, ""); }, Done::JsonOrNoResult},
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
    {true, 1, [] { operationFN(2); }, Done::JsonOrNoResult},
    {true, 1, [] { statusCall(eMethOpenShift, fuzz::kCashier); }, Done::Xml},
    // The X report, the status, then the close.
    {true, 3, [] { statusCall(eMethCloseShift, fuzz::kCashier); }, Done::Xml},
    {true, 1, [] { receipt(eMethProcessCheck, fuzz::kSale105); }, Done::Xml},
    {true, 1,
     [] {
         callDriver(eMethPrintTextDocument, {text("1"), text(fuzz::kTextDocument)});
     },
     Done::Xml},
    {true, 1,
     [] {
         callDriver(eMethCashInOutcome, {text("1"), text(fuzz::kCashier), HostArg::real(-250.5)});
     },
     Done::Json},
    {true, 1,
     [] {
         callDriver(eMethPrintXReport, {text("1"), out()});
     },
     Done::Xml},
    {true, 1, [] { statusCall(eMethGetCurrentStatus, ""); }},
    {true, 1, [] { operationFN(3); }, Done::JsonOrNoResult},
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
    const AnsweredCall& call = kCalls[fuzz::selectorOf(data, size, kCallCount)];
    const std::string_view payload(reinterpret_cast<const char*>(data) + 1, size - 1);
    fuzz::resetDriver();
    fuzz::setUse105(call.use105);
    std::vector<std::string> answers = fuzz::splitAnswers(payload, call.answers);
    // The answer that says how the acting request went: the last one asked for
    // (the others are the register's ordinary answers when not given).
    const std::string acting = answers.size() == call.answers ? answers.back() : std::string();
    fuzz::queueAnswers(std::move(answers));
    call.run();
    if (fuzz::lastCallReturned() && !acting.empty()) {
        const bool json = call.done == Done::Json || call.done == Done::JsonOrNoResult;
        fuzz::check(!json || saysDone12(acting, call.done == Done::JsonOrNoResult).value_or(true),
                    "a call answered true to an answer without the result 0", acting);
        fuzz::check(call.done != Done::Xml || !refuses105(acting),
                    "a call answered true to an answer that refuses", acting);
    }
    fuzz::resetDriver();
    return 0;
}
