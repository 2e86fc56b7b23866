#include "operations/settlements.h"

#include <optional>

#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/operation_support.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

namespace {

constexpr const char* kSettlementsName = "ReportCurrentStatusOfSettlements";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

Outcome methReportCurrentStatusOfSettlementsv12(const Call& call, std::string_view inputDocStr) {
    writeDebugLog(call, "methReportCurrentStatusOfSettlementsv12 entry");
    // The input parameters are only shown in the log.
    writeDebugLog(call,
                  "methReportCurrentStatusOfSettlementsv12 entry inputDocStr = ", inputDocStr);

    // The report is a fiscal document of its own: once the register has the
    // request, an answer that cannot be read may still mean one was issued.
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendGet(call, "/api012/v1/calcreport.json", &exchange);
    if (answer.empty()) {
        return processHttpError(call, kSettlementsName, exchange);
    }
    // A refusal must not reach the host as a report of zeros it would take for
    // the register's figures, nor an answer that says neither. An answer
    // without "result" is the report itself.
    const Answer12 read = readAnswer12(answer);
    if (read.verdict == Verdict::Unreadable) {
        return processUnreadableAnswer(call, read.reason, kSettlementsName);
    }
    if (read.verdict == Verdict::Refused) {
        setLastErrorText(call, read.refusalText());
        writeDebugLog(call, "methReportCurrentStatusOfSettlementsv12 ошибка " + read.refusalText());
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
    writeDebugLog(call, "ReportCurrentStatusOfSettlements docout=", text);
    return {true, text};
}

}  // namespace velto
