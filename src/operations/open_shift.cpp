/*
 * Asks the register to open a shift, over JSON for format 1.2 or XML for format 1.05, and turns
 * the answer into the document handed back to the host. Both methods take the same path: check the
 * cashier, build body and path, send, judge the answer by its verdict, then fill the attributes of
 * an OutputDocument and return its text with true. A bad cashier stops the call before anything is
 * sent. Once the request is out, a failure must be told apart from a refusal, because the shift
 * may be open already.
 */
#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/operation_support.h"
#include "operations/shift.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

namespace {

constexpr const char* kOpenShiftName = "OpenShift";
// Carries no zone suffix, although the 1.2 answer's time is parsed with a trailing Z.
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

Outcome methOpenShiftv12(const Call& call, std::string_view input) {
    writeDebugLog(call, "methOpenShiftv12 entry");

    writeDebugLog(call, "cycleopen inputDocStr= ", input);
    const CashierData cashier = readCashier(input);
    if (!cashierIsText(call, kOpenShiftName, cashier, false)) {
        return false;
    }
    const std::string body = cashierJSONBody(cashier.name);

    // The setting is inverted here: needPrintCycleOpen true gives silent=false. The client id is
    // joined with "&" because "?silent=" has already begun the query.
    const std::string path =
        std::string("/api012/v1/cycleopen.json") +
        (call.settings().needPrintCycleOpen ? "?silent=false" : "?silent=true") +
        clientIdQuery(call, "&");
    // An empty answer alone doesn't show how far the request got, so the state filled in by the
    // send goes on to processHttpError.
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendPostJSON(call, path, body, &exchange);
    if (answer.empty()) {
        return processHttpError(call, "OpenShift empty answer ", exchange);
    }

    // Only an explicit 0 confirms the opening; an answer without a readable
    // "result" may be anything and must not be reported as an open shift, nor
    // as a shift that the register refused to open. The register's words are
    // in the log with its answer; the host gets the method's own text.
    const Answer12 read = readAnswer12(answer);
    if (read.verdict == Verdict::Unreadable) {
        return processUnreadableAnswer(call, read.reason, kOpenShiftName);
    }
    // Stricter than methCloseShiftv12, which lets an answer without "result" pass as a success.
    if (read.verdict == Verdict::NoResult) {
        return processUnreadableAnswer(call, "", kOpenShiftName);
    }
    if (read.verdict == Verdict::Refused) {
        return processJSONError(call, "", kOpenShiftName, "");
    }
    const Json& cycleopen = read.document;

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    // The opening is confirmed by now, so missing details don't fail the call: an answer without
    // "cycle" still returns true, with ShiftNumber 0.
    setBoolAttr(parameters, "FNError", getJSONBool(cycleopen, "document", "fsIsExpired", false));
    setBoolAttr(parameters, "FNOverflow",
                getJSONBool(cycleopen, "document", "fsIsOwerFlow", false));
    setBoolAttr(parameters, "FNFail", getJSONBool(cycleopen, "document", "fsIsNearExpired", false));
    setIntAttr(parameters, "ShiftNumber", getJSONInt(cycleopen, "document", "cycle", 0));
    setIntAttr(parameters, "CheckNumber", getJSONInt(cycleopen, "document", "docNumber", 0));
    const std::string dt = getJSONString(cycleopen, "document", "dt");
    setTextAttr(parameters, "DateTime",
                formatDateTime(parseDateTime(dt, "%Y-%m-%dT%H:%M:%SZ"), kOutputTimePattern));
    setIntAttr(parameters, "ShiftState", 2);

    const std::string text = out.text();
    writeDebugLog(call, "OpenShift output document ", text);
    return {true, text};
}

// This format has no check for a missing result. The opening counts as done when nothing is
// refused and data/fiscprops holds at least one prop; an answer lacking these parts gets the
// remark that the register may have acted.
Outcome methOpenShiftv105(const Call& call, std::string_view input) {
    writeDebugLog(call, "methOpenShiftv105 entry");

    writeDebugLog(call, "cycleopen105 inputDocStr= ", input);
    const CashierData cashier = readCashier(input);
    if (!cashierIsText(call, kOpenShiftName, cashier, true)) {
        return false;
    }
    const std::string body =
        cashierXMLBody("document", call.settings().needPrintCycleOpen, cashier);

    // With printing off the print parameter is left out, while methCloseShiftv105 sends print=0.
    // The body is built from the same setting, so the two agree.
    const std::string path = "/cycleopen.xml?" + clientIdQuery(call, "&") +
                             (call.settings().needPrintCycleOpen ? "&print=1" : "");
    Exchange exchange = Exchange::NotSent;
    const std::string answer = postURLXML(call, path, body, &exchange);
    if (answer.empty()) {
        return processHttpError(call, kOpenShiftName, exchange);
    }

    // The element pointers used below belong to the XML held by this object, so it has to outlive
    // the walk over the props.
    const Answer105 read = readAnswer105(answer);
    if (read.verdict == Verdict::Refused) {
        // The register's own description and code reach the host.
        writeLog("OpenShift refused alldoc=" + xmlToString(*read.xml));
        read.reportRefusal(call);
        return false;
    }
    if (read.verdict == Verdict::Unreadable) {
        // XML that parsed but has no "document" gets its own error text; other unreadable answers
        // go to the shared report with their reason.
        if (read.parsed && read.document == nullptr) {
            writeLog("OpenShift document is null !!!");
            setLastError(call, 1, "При открытии смены получен пустой документ");
            addMayHaveActedRemark(call);
            return false;
        }
        return processUnreadableAnswer(call, read.reason, kOpenShiftName);
    }
    const XMLElement* document = read.document;

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    // Set before the walk, which receives the same element.
    setTextAttr(parameters, "FNError", "false");
    setTextAttr(parameters, "FNOverflow", "false");
    setTextAttr(parameters, "FNFail", "false");

    const XMLElement* data = document->FirstChildElement("data");
    if (data == nullptr) {
        writeLog("OpenShift data is null !!!");  // the answer itself is logged as it came
        // Not left to an earlier, unrelated error text: the shift state is unknown now.
        setLastError(call, 3, "OpenShift: ответ кассы не содержит данных документа (data)");
        addMayHaveActedRemark(call);
        return false;
    }
    const XMLElement* fiscprops = data->FirstChildElement("fiscprops");
    // A missing fiscprops and an empty one both end as a null firstProp, so one check covers them.
    const XMLElement* firstProp =
        fiscprops != nullptr ? fiscprops->FirstChildElement("prop") : nullptr;
    if (firstProp == nullptr) {
        writeLog("OpenShift prop is null !!!");
        // Not left to an earlier, unrelated error text: the shift state is unknown now.
        setLastError(call, 3,
                     "OpenShift: ответ кассы не содержит фискальных реквизитов (fiscprops/prop)");
        addMayHaveActedRemark(call);
        return false;
    }

    writeDebugLog(call, "OpenShift after fiscprops reading");
    const std::string documentTime = walkShiftFiscalProps(firstProp, parameters);

    // The number comes from docNumber under document/data, not from the props just walked.
    setIntAttr(parameters, "CheckNumber",
               getXMLInt(read.xml.get(), "document", "data", "docNumber"));
    setTextAttr(parameters, "DateTime",
                formatDateTime(parseDateTime105(documentTime), kOutputTimePattern));
    setIntAttr(parameters, "ShiftState", 2);

    const std::string text = out.text();
    writeDebugLog(call, "OpenShift output document ", text);
    return {true, text};
}

}  // namespace velto
