/*
 * Asks the register for its current status and turns the answer into the host's output document,
 * once for the JSON service (v12) and once for the XML one (v105). Both entry points follow the
 * same path: fetch, treat an empty answer as a failed exchange, read the fields, derive the shift
 * state and return the document text. They differ on an answer that does not parse: v12 ends with
 * an error, while v105 still returns a document. The 1.05 path and its cash and backlog fields
 * have helpers outside the anonymous namespace, declared in the header so that other operations
 * can share them.
 */
#include "operations/status.h"

#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/operation_support.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

namespace {

constexpr const char* kStatusMethodName = "methGetCurrentStatus";
// The register's pattern expects a trailing Z and the host's pattern has none, so the backlog date
// is parsed with one and written with the other.
constexpr const char* kJSONTimePattern = "%Y-%m-%dT%H:%M:%SZ";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

std::string cashboxStatus105Path(const Call& call) {
    return "/cashboxstatus.xml?" + clientIdQuery(call, "");
}

void setStatus105CashAndBacklog(const tinyxml2::XMLDocument& status, XMLElement* parameters) {
    // The register counts cash in hundredths; a missing element reads as -1, so
    // the host sees -0.01 rather than a plausible balance.
    setRealAttr(parameters, "CashBalance", getXMLInt(&status, "cashboxStatus", "cash") / 100.0);
    // Both counters are copied as text, so a missing element gives an empty attribute here, not
    // the -1 that the integer reader yields for cash.
    setTextAttr(parameters, "BacklogDocumentsCounter",
                getXMLText(&status, "cashboxStatus", "fsStatus", "transport", "offlineDocsCount"));
    setTextAttr(parameters, "BacklogDocumentFirstNumber",
                getXMLText(&status, "cashboxStatus", "fsStatus", "transport", "firstDocNumber"));
    const std::int64_t firstDocTime = parseDateTime105(
        getXMLText(&status, "cashboxStatus", "fsStatus", "transport", "firstDocDt"));
    // A negative time marks a date that could not be read. The attribute is then left out
    // altogether, so the host must not count on its presence.
    if (firstDocTime >= 0) {
        setIntAttr(parameters, "BacklogDocumentFirstDateTime", firstDocTime);
    }
}

Outcome methGetCurrentStatusv12(const Call& call) {
    writeDebugLog(call, "methGetCurrentStatusv12 entry ");

    const std::string answer = sendGet(call, "/api012/v1/cashboxstatus.json");
    if (answer.empty()) {
        writeLog("methGetCurrentStatusv12 ошибка, пустой ответ ");
        return processHttpError(call, kStatusMethodName);
    }

    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    // The refusal comes before any field is read. Without it the zero defaults below would look
    // like a register with a closed shift and no backlog.
    if (!parsed) {
        return processJSONError(call, reason, kStatusMethodName, "");
    }
    const Json& status = *parsed;

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    // The last argument of these readers is the default, so a field absent from an otherwise
    // readable answer reaches the host as 0.
    setIntAttr(parameters, "ShiftNumber", getJSONInt(status, "status", "fs", "cycle", 0));
    setIntAttr(parameters, "CheckNumber",
               getJSONInt(status, "status", "fs", "status", "lastFd", 0));
    setIntAttr(parameters, "ShiftClosingCheckNumber",
               getJSONInt(status, "status", "fs", "receipt", 0));

    const std::string cycleOpenDt = getJSONString(status, "status", "fs", "cycleOpenDt");
    const bool cycleIsOpen = getJSONBool(status, "status", "fs", "cycleIsOpen", false);
    // The states are 1 for a closed shift, 2 for an open one and 3 for an open one older than a
    // day. The age is looked at only when cycleIsOpen is true, so a closed shift stays 1 however
    // old its opening time; a missing flag also reads as closed.
    const char* shiftState = "1";
    if (cycleIsOpen) {
        // An open shift whose opening time cannot be read counts as expired: the
        // host then asks for a close instead of selling into an unknown shift.
        shiftState = isOlderThanDay(cycleOpenDt) ? "3" : "2";
    }
    setTextAttr(parameters, "ShiftState", shiftState);

    // The 1.2 service reports no cash balance.
    setIntAttr(parameters, "CashBalance", 0);
    setIntAttr(parameters, "BacklogDocumentsCounter",
               getJSONInt(status, "status", "fs", "transport", "messagesCount", 0));
    setIntAttr(parameters, "BacklogDocumentFirstNumber",
               getJSONInt(status, "status", "fs", "transport", "firstDocNumber", 0));
    const std::string firstDocDt = getJSONString(status, "status", "fs", "transport", "firstDocDt");
    setTextAttr(parameters, "BacklogDocumentFirstDateTime",
                formatDateTime(parseDateTime(firstDocDt, kJSONTimePattern), kOutputTimePattern));

    const std::string text = out.text();
    writeDebugLog(call, "methGetCurrentStatus output document ", text);
    return {true, text};
}

Outcome methGetCurrentStatusv105(const Call& call) {
    writeDebugLog(call, "methGetCurrentStatusv105 entry ");

    const std::string answer = sendGet(call, cashboxStatus105Path(call));
    if (answer.empty()) {
        writeLog("methGetCurrentStatus ошибка, пустой ответ ");
        return processHttpError(call, kStatusMethodName);
    }

    // An answer that does not parse is not refused: every reader below then finds
    // nothing and the host gets the "unknown" values (-1, empty texts).
    tinyxml2::XMLDocument status;
    parseXmlAnswer(status, answer);

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    setIntAttr(parameters, "ShiftNumber", getXMLInt(&status, "cashboxStatus", "cycleNumber"));
    setIntAttr(parameters, "CheckNumber",
               getXMLInt(&status, "cashboxStatus", "fsStatus", "lastDocNumber"));
    setIntAttr(parameters, "ShiftClosingCheckNumber",
               getXMLInt(&status, "cashboxStatus", "lastCheckNumber"));

    const std::string cycleOpened = getXMLText(&status, "cashboxStatus", "cycleOpened");
    const std::string cycleClosed = getXMLText(&status, "cashboxStatus", "cycleClosed");
    int shiftState = 1;
    // This dialect's answer is read for two times, not a flag: a shift is open when it has an
    // opening time and no closing time. With both present, or with neither as after a failed
    // parse, the state stays 1.
    if (!cycleOpened.empty() && cycleClosed.empty()) {
        shiftState = isOlderThanDay105(cycleOpened) ? 3 : 2;
    }
    setIntAttr(parameters, "ShiftState", shiftState);

    setStatus105CashAndBacklog(status, parameters);

    const std::string text = out.text();
    writeDebugLog(call, "methGetCurrentStatusv105 output document ", text);
    return {true, text};
}

}  // namespace velto
