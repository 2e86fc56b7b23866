/*
 * Asks the register for its status and gives the host one table of shift, document, cash and
 * backlog values. The 1.2 path reads JSON and the 1.05 path reads XML, but both fill the
 * attributes of an OutputDocument, take its text and hand it over. They differ on bad input: 1.2
 * reports an answer that does not parse, while 1.05 goes on with the values that stand for
 * "unknown". The 1.05 path and the cash and backlog writer are functions of their own, outside the
 * status method.
 */
#include "operations/status.h"

#include "operations/operation_support.h"
#include "records/last_error.h"
#include "records/log.h"
#include "records/settings.h"
#include "transport/document.h"
#include "transport/http.h"

using tinyxml2::XMLElement;

namespace {

constexpr const char* kStatusMethodName = "methGetCurrentStatus";
// The register's times end in "Z" and the host's do not, so a time is parsed with this pattern and
// written with the next.
constexpr const char* kJSONTimePattern = "%Y-%m-%dT%H:%M:%SZ";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

}  // namespace

std::string cashboxStatus105Path() {
    // The "?" is always there, so the client id needs no lead: a ClientID of 7 gives
    // "/cashboxstatus.xml?clientid=7", and an unset one leaves a bare "?".
    return "/cashboxstatus.xml?" + clientIdQuery("");
}

void setStatus105CashAndBacklog(const tinyxml2::XMLDocument& status, XMLElement* parameters) {
    // The register counts cash in hundredths; a missing element reads as -1, so
    // the host sees -0.01 rather than a plausible balance.
    setRealAttr(parameters, "CashBalance", getXMLInt(&status, "cashboxStatus", "cash") / 100.0);
    // The counter and the number are copied as text, so a missing element shows as empty and not
    // as -1.
    setTextAttr(parameters, "BacklogDocumentsCounter",
                getXMLText(&status, "cashboxStatus", "fsStatus", "transport", "offlineDocsCount"));
    setTextAttr(parameters, "BacklogDocumentFirstNumber",
                getXMLText(&status, "cashboxStatus", "fsStatus", "transport", "firstDocNumber"));
    const std::int64_t firstDocTime = parseDateTime105(
        getXMLText(&status, "cashboxStatus", "fsStatus", "transport", "firstDocDt"));
    // A negative time means the text could not be read, and the attribute is then left out. A
    // readable one is written as an integer, unlike the formatted time of the 1.2 service.
    if (firstDocTime >= 0) {
        setIntAttr(parameters, "BacklogDocumentFirstDateTime", firstDocTime);
    }
}

bool methGetCurrentStatusv12(tVariant* params, long count, IMemoryManager* memory) {
    const DriverSettings& config = settings();
    writeDebugLog("methGetCurrentStatusv12 entry ");

    const std::string answer =
        sendGet(config.BasicURL, "/api012/v1/cashboxstatus.json", config.Login, config.Password);
    if (answer.empty()) {
        writeLog("methGetCurrentStatusv12 ошибка, пустой ответ ");
        return processHttpError(kStatusMethodName);
    }

    std::string reason;
    // Unlike 1.05, an answer that does not parse ends the call here, before any output is made.
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    if (!parsed) {
        return processJSONError(reason, kStatusMethodName, "");
    }
    const Json& status = *parsed;

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    // Missing numbers read as 0 in this dialect, where the 1.05 method shows -1.
    setIntAttr(parameters, "ShiftNumber", getJSONInt(status, "status", "fs", "cycle", 0));
    setIntAttr(parameters, "CheckNumber",
               getJSONInt(status, "status", "fs", "status", "lastFd", 0));
    setIntAttr(parameters, "ShiftClosingCheckNumber",
               getJSONInt(status, "status", "fs", "receipt", 0));

    const std::string cycleOpenDt = getJSONString(status, "status", "fs", "cycleOpenDt");
    // A missing flag reads as false, so the shift is then reported as closed and its opening time
    // is not looked at.
    const bool cycleIsOpen = getJSONBool(status, "status", "fs", "cycleIsOpen", false);
    // "1" is a closed shift, "2" an open one and "3" one open for longer than a day.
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

    // The text is taken once, after the last attribute is set, and serves both the host and the
    // log.
    const std::string text = out.text();
    handOverOutput(params, count, memory, text);
    writeDebugLog("methGetCurrentStatus output document " + text);
    return true;
}

bool methGetCurrentStatusv105(tVariant* params, long count, IMemoryManager* memory) {
    const DriverSettings& config = settings();
    writeDebugLog("methGetCurrentStatusv105 entry ");

    const std::string answer =
        sendGet(config.BasicURL, cashboxStatus105Path(), config.Login, config.Password);
    if (answer.empty()) {
        writeLog("methGetCurrentStatus ошибка, пустой ответ ");
        return processHttpError(kStatusMethodName);
    }

    // An answer that does not parse is not refused: every reader below then finds
    // nothing and the host gets the "unknown" values (-1, empty texts).
    tinyxml2::XMLDocument status;
    readXML(status, answer, XMLSource::Register);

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
    // There is no open flag here: a shift is open when it has an opening time and no closing time.
    // With both texts empty, as after an answer that did not parse, the state stays 1.
    if (!cycleOpened.empty() && cycleClosed.empty()) {
        shiftState = isOlderThanDay105(cycleOpened) ? 3 : 2;
    }
    setIntAttr(parameters, "ShiftState", shiftState);

    // Adds the cash and backlog attributes to the same element, so it has to run before the text
    // is taken below.
    setStatus105CashAndBacklog(status, parameters);

    const std::string text = out.text();
    handOverOutput(params, count, memory, text);
    writeDebugLog("methGetCurrentStatusv105 output document " + text);
    return true;
}
