#include "operations/settlements.h"

#include <optional>

#include "operations/operation_support.h"
#include "platform/host_values.h"
#include "records/last_error.h"
#include "records/log.h"
#include "records/settings.h"
#include "transport/document.h"
#include "transport/http.h"
#include "transport/register_answer.h"

using tinyxml2::XMLElement;

namespace {

constexpr const char* kSettlementsName = "ReportCurrentStatusOfSettlements";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

bool methReportCurrentStatusOfSettlementsv12(tVariant* params, long count, IMemoryManager* memory) {
    const DriverSettings& config = settings();
    writeDebugLog("methReportCurrentStatusOfSettlementsv12 entry");
    // The input parameters are only shown in the log.
    const std::string inputDocStr = readLoggedTextArg(params, count, 1);
    writeDebugLog("methReportCurrentStatusOfSettlementsv12 entry inputDocStr = " + inputDocStr);

    // The report is a fiscal document of its own: once the register has the
    // request, an answer that cannot be read may still mean one was issued.
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendGet(config.BasicURL, "/api012/v1/calcreport.json", config.Login,
                                       config.Password, &exchange);
    if (answer.empty()) {
        return processHttpError(kSettlementsName, exchange);
    }
    // A refusal must not reach the host as a report of zeros it would take for
    // the register's figures, nor an answer that says neither. An answer
    // without "result" is the report itself.
    const Answer12 read = readAnswer12(answer);
    if (read.verdict == Verdict::Unreadable) {
        return processUnreadableAnswer(read.reason, kSettlementsName);
    }
    if (read.verdict == Verdict::Refused) {
        setLastErrorText(read.refusalText());
        writeDebugLog("methReportCurrentStatusOfSettlementsv12 ошибка " + read.refusalText());
        return false;
    }
    const Json& report = read.document;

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
