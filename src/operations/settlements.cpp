#include "operations/settlements.h"

#include <optional>

#include "operations/operation_support.h"
#include "operations/refusal12.h"
#include "platform/host_values.h"
#include "records/last_error.h"
#include "records/log.h"
#include "records/settings.h"
#include "transport/document.h"
#include "transport/http.h"

using tinyxml2::XMLElement;

namespace {

constexpr const char* kSettlementsName = "ReportCurrentStatusOfSettlements";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

bool methReportCurrentStatusOfSettlementsv12(tVariant* params, long count, IMemoryManager* memory) {
    const DriverSettings& config = settings();
    writeDebugLog("methReportCurrentStatusOfSettlementsv12 entry");
    const std::string inputDocStr = readTextArg(params, count, 1);
    writeDebugLog("methReportCurrentStatusOfSettlementsv12 entry inputDocStr = " + inputDocStr);

    // The report is a fiscal document of its own: once the register has the
    // request, an answer that cannot be read may still mean one was issued.
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendGet(config.BasicURL, "/api012/v1/calcreport.json", config.Login,
                                       config.Password, &exchange);
    if (answer.empty()) {
        return processHttpError(kSettlementsName, exchange);
    }
    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    if (!parsed) {
        return processUnreadableAnswer(reason, kSettlementsName);
    }
    const Json& report = *parsed;
    // A refusal must not reach the host as a report of zeros it would take for
    // the register's figures. A report without "result" is a report.
    if (const auto refusal = takeRefusal12(report, 0)) {
        writeDebugLog("methReportCurrentStatusOfSettlementsv12 ошибка " + refusal->text);
        if (refusal->unreadable) {
            addMayHaveActedRemark();
        }
        return false;
    }

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    setIntAttr(parameters, "ShiftNumber", getJSONInt(report, "document", "cycle", 0));
    setTextAttr(
        parameters, "DateTime",
        formatDateTime(parseDateTime(getJSONString(report, "document", "dt"), "%Y-%m-%dT%H:%M:%SZ"),
                       kOutputTimePattern));
    // The report carries no cash balance.
    setIntAttr(parameters, "CashBalance", 0);
    setIntAttr(parameters, "BacklogDocumentsCounter",
               getJSONInt(report, "document", "notSendedDocs", 0));
    setIntAttr(parameters, "BacklogDocumentFirstNumber",
               getJSONInt(report, "document", "firstNotSendedDoc", 0));
    // Only the date part counts: the register may add a time of day.
    setTextAttr(
        parameters, "BacklogDocumentFirstDateTime",
        formatDateTime(
            parseDateTime(getJSONString(report, "document", "firstNotSendedDocDt"), "%Y-%m-%d"),
            kOutputTimePattern));

    const std::string text = out.text();
    writeDebugLog("ReportCurrentStatusOfSettlements docout=" + text);
    handOverOutput(params, count, memory, text);
    return true;
}
