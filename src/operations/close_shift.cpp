#include <array>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/operation_support.h"
#include "operations/shift.h"
#include "operations/status.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

namespace {

constexpr const char* kCloseShiftName = "CloseShift";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

// The register's counter groups by operation type 1 to 4.
constexpr std::array<const char*, 4> kCounterKeys = {"debit", "debitRefund", "credit",
                                                     "creditRefund"};
constexpr std::array<const char*, 4> kCounterElements = {
    "CountersOperationType1", "CountersOperationType2", "CountersOperationType3",
    "CountersOperationType4"};

// CountersOperationTypeN/OperationCounters/Parameters; returns the innermost element.
XMLElement* appendCounterGroup(XMLElement* parameters, std::size_t index) {
    XMLElement* group = addXMLElement(parameters, kCounterElements[index], "");
    XMLElement* counters = addXMLElement(group, "OperationCounters", "");
    return addXMLElement(counters, "Parameters", "");
}

// ---- format 1.2 -------------------------------------------------------------

// A counter read without forgiveness: a missing key or a value of another type
// throws, and the group reading it stops there.
std::int32_t strictInt(const Json& value) {
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number >= INT32_MIN && number <= INT32_MAX) {
            return static_cast<std::int32_t>(number);
        }
    } else if (value.is_number_float()) {
        const double number = std::trunc(value.get<double>());
        if (number >= INT32_MIN && number <= INT32_MAX) {
            return static_cast<std::int32_t>(number);
        }
    } else if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    throw std::runtime_error("counter is not a 32-bit number: " + dumpJSON(value, true));
}

const Json& memberOrNull(const Json& doc, const char* key) {
    static const Json none;
    if (doc.is_object()) {
        const auto it = doc.find(key);
        if (it != doc.end()) {
            return *it;
        }
    }
    return none;
}

// Type 1 is read forgivingly (absent or mistyped values give 0 or the empty
// text); the other types strictly. Each attribute is written as soon as it is read.
void setCounters12(XMLElement* counters, const Json& document, std::size_t index) {
    const char* key = kCounterKeys[index];
    if (index == 0) {
        setIntAttr(counters, "CheckCount", getJSONInt(document, "fsCounters", key, "count", 0));
        setTextAttr(counters, "TotalChecksAmount",
                    getJSONString(document, "fsCounters", key, "totalAmount"));
        setIntAttr(counters, "CorrectionCheckCount",
                   getJSONInt(document, "fsCounters", "corrections", key, "count", 0));
        setTextAttr(counters, "TotalCorrectionChecksAmount",
                    getJSONString(document, "fsCounters", "corrections", key, "totalAmount"));
        return;
    }
    const Json& fsCounters = document.at("fsCounters");
    const Json& sales = fsCounters.at(key);
    setIntAttr(counters, "CheckCount", strictInt(sales.at("count")));
    setTextAttr(counters, "TotalChecksAmount", sales.at("totalAmount").get<std::string>());
    const Json& corrections = fsCounters.at("corrections").at(key);
    setIntAttr(counters, "CorrectionCheckCount", strictInt(corrections.at("count")));
    setTextAttr(counters, "TotalCorrectionChecksAmount",
                corrections.at("totalAmount").get<std::string>());
}

// A failure inside one group keeps what that group already wrote and goes on
// with the next group: a shift that the register has closed is reported as
// closed even when part of its report is unreadable.
template <typename Group>
void readGuarded(int groupNumber, Group&& group) {
    try {
        group();
    } catch (const std::exception& e) {
        writeLog("cycleclose json result " + std::to_string(groupNumber) + " err " + e.what());
    }
}

// ---- format 1.05 ------------------------------------------------------------

// The props that follow the first "fiscprops" child of `container`.
template <typename Visit>
void forEachPropAfterFiscprops(const XMLElement* container, Visit&& visit) {
    const XMLElement* fiscprops = container->FirstChildElement("fiscprops");
    if (fiscprops == nullptr) {
        return;
    }
    for (const XMLElement* prop = fiscprops->NextSiblingElement(); prop != nullptr;
         prop = prop->NextSiblingElement()) {
        visit(prop);
    }
}

void setCountPair105(const XMLElement* container, XMLElement* counters, const char* countName,
                     const char* amountName) {
    forEachPropAfterFiscprops(container, [&](const XMLElement* prop) {
        const int tag = propTag(prop);
        if (tag == 1135) {
            setIntAttr(counters, countName, readDecimal105(propValue(prop)));
        } else if (tag == 1201) {
            setRealAttr(counters, amountName,
                        static_cast<double>(readDecimal105(propValue(prop))) / 100.0);
        }
    });
}

// Tag 1194 of the X report carries the shift's counters: 1129 to 1132 the
// receipts of types 1 to 4, 1133 the correction receipts (1145, 1146, 1232, 1233).
void applyXReportCounters(const XMLElement* firstProp, const std::array<XMLElement*, 4>& counters) {
    for (const XMLElement* prop = firstProp->NextSiblingElement(); prop != nullptr;
         prop = prop->NextSiblingElement()) {
        if (propTag(prop) != 1194) {
            continue;
        }
        forEachPropAfterFiscprops(prop, [&](const XMLElement* item) {
            const int tag = propTag(item);
            if (tag >= 1129 && tag <= 1132) {
                setCountPair105(item, counters[static_cast<std::size_t>(tag - 1129)], "CheckCount",
                                "TotalChecksAmount");
            } else if (tag == 1133) {
                forEachPropAfterFiscprops(item, [&](const XMLElement* correction) {
                    int type = -1;
                    switch (propTag(correction)) {
                        case 1145:
                            type = 0;
                            break;
                        case 1146:
                            type = 1;
                            break;
                        case 1232:
                            type = 2;
                            break;
                        case 1233:
                            type = 3;
                            break;
                        default:
                            return;
                    }
                    setCountPair105(correction, counters[static_cast<std::size_t>(type)],
                                    "CorrectionCheckCount", "TotalCorrectionChecksAmount");
                });
            }
        });
    }
}

// data/fiscprops/prop of the "document" of a 1.05 answer that refuses
// nothing, or nullptr after the log line and the last error that name the
// missing step: a false result must never leave the host with an earlier,
// unrelated error text.
const XMLElement* firstFiscProp(const Call& call, const Answer105& answer,
                                const std::string& what) {
    const XMLElement* data = answer.document->FirstChildElement("data");
    if (data == nullptr) {
        writeLog(what + " data is null !!!");  // the answer itself is logged as it came
        setLastError(call, 3, what + ": ответ кассы не содержит данных документа (data)");
        return nullptr;
    }
    const XMLElement* fiscprops = data->FirstChildElement("fiscprops");
    const XMLElement* prop = fiscprops != nullptr ? fiscprops->FirstChildElement("prop") : nullptr;
    if (prop == nullptr) {
        writeLog(what + " prop is null !!!");
        setLastError(call, 3,
                     what + ": ответ кассы не содержит фискальных реквизитов (fiscprops/prop)");
    }
    return prop;
}

// A refusal or an unreadable answer of the 1.05 service, reported; false. True
// when the answer refuses nothing.
bool refusesNothing(const Call& call, const Answer105& answer, const std::string& what, bool acts) {
    if (answer.verdict == Verdict::Refused) {
        writeLog(what + " refused: " + answer.refusalText());
        answer.reportRefusal(call);
        return false;
    }
    if (answer.verdict == Verdict::Unreadable) {
        if (answer.parsed && answer.document == nullptr) {
            writeLog(what + " document is null !!!");
        }
        return reportUnreadableAnswer(call, what, answer.reason, acts);
    }
    return true;
}

}  // namespace

Outcome methCloseShiftv12(const Call& call, std::string_view input) {
    writeDebugLog(call, "methCloseShiftv12 entry");

    OutputDocument out;
    XMLElement* parameters = out.parameters();

    writeDebugLog(call, "cycleclose inputDocStr= ", input);
    const CashierData cashier = readCashier(input);
    if (!cashierIsText(call, kCloseShiftName, cashier, false)) {
        return false;
    }
    const std::string body = cashierJSONBody(cashier.name);

    const std::string path =
        std::string("/api012/v1/cycleclose.json") +
        (call.settings().needPrintCycleClose ? "?silent=false" : "?silent=true") +
        clientIdQuery(call, "&");
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendPostJSON(call, path, body, &exchange);
    if (answer.empty()) {
        return processHttpError(call, kCloseShiftName, exchange);
    }

    const Answer12 read = readAnswer12(answer);
    writeLog("cycleclose json result parse end...");
    if (read.verdict == Verdict::Unreadable) {
        // The register has the request: the shift may be closed.
        return processUnreadableAnswer(call, read.reason, kCloseShiftName);
    }
    const Json& cyclecloseJSON = read.document;
    if (read.verdict == Verdict::Refused) {
        writeLog("cycleclose json result error " + std::to_string(read.result));
        return processJSONError(call, read.message, kCloseShiftName,
                                "Ошибка закрытия смены! " + read.message);
    }
    writeLog("cycleclose json result ok");

    const Json& document = memberOrNull(cyclecloseJSON, "document");
    readGuarded(1, [&] {
        setIntAttr(parameters, "ShiftNumber", getJSONInt(document, "cycle", 0));
        setTextAttr(
            parameters, "DateTime",
            formatDateTime(parseDateTime(getJSONString(document, "dt"), "%Y-%m-%dT%H:%M:%SZ"),
                           kOutputTimePattern));
        setIntAttr(parameters, "CashBalance", 0);
        setIntAttr(parameters, "ShiftState", 1);
        setBoolAttr(parameters, "FNError", getJSONBool(document, "fsIsExpired", false));
        setBoolAttr(parameters, "FNOverflow", getJSONBool(document, "fsIsOwerFlow", false));
        setBoolAttr(parameters, "FNFail", getJSONBool(document, "fsIsNearExpired", false));
    });
    readGuarded(2, [&] {
        setIntAttr(parameters, "BacklogDocumentsCounter", getJSONInt(document, "notSendedDocs", 0));
        setIntAttr(parameters, "BacklogDocumentFirstNumber",
                   getJSONInt(document, "firstNotSendedDoc", 0));
        // Only the date part counts: the register may add a time of day.
        setTextAttr(parameters, "BacklogDocumentFirstDateTime",
                    formatDateTime(
                        parseDateTime(getJSONString(document, "firstNotSendedDocDt"), "%Y-%m-%d"),
                        kOutputTimePattern));
    });
    readGuarded(3, [&] {
        for (std::size_t index = 0; index < kCounterKeys.size(); ++index) {
            setCounters12(appendCounterGroup(parameters, index), document, index);
        }
    });

    const std::string text = out.text();
    writeDebugLog(call, "methCloseShiftv12 output document ", text);
    return {true, text};
}

Outcome methCloseShiftv105(const Call& call, std::string_view input) {
    writeDebugLog(call, "methCloseShiftv105 entry");

    // The cashier is checked before the X report is asked for, so that a refused
    // close leaves nothing printed.
    const CashierData cashier = readCashier(input);
    if (!cashierIsText(call, kCloseShiftName, cashier, true)) {
        return false;
    }

    OutputDocument out;
    XMLElement* parameters = out.parameters();
    const char* printFlag = call.settings().needPrintCycleClose ? "&print=1" : "&print=0";

    // The X report comes first: the close answer carries no receipt counters.
    const std::string xreportPath =
        "/xreport.xml?" + std::string(printFlag) + clientIdQuery(call, "&");
    const std::string xreport = sendGet(call, xreportPath);
    if (xreport.empty()) {
        return processHttpError(call, "PrintXReport");
    }
    // Nothing is closed yet: a report that cannot be read is no reason to fear
    // a closed shift.
    const Answer105 xreportAnswer = readAnswer105(xreport);
    if (!refusesNothing(call, xreportAnswer, "PrintXReport", false)) {
        return false;
    }
    const XMLElement* xreportFirstProp = firstFiscProp(call, xreportAnswer, "PrintXReport");
    if (xreportFirstProp == nullptr) {
        return false;
    }
    writeDebugLog(call, "PrintXReport after fiscprops reading");

    std::array<XMLElement*, 4> counters{};
    for (std::size_t index = 0; index < counters.size(); ++index) {
        counters[index] = appendCounterGroup(parameters, index);
        setIntAttr(counters[index], "CheckCount", 0);
        setIntAttr(counters[index], "TotalChecksAmount", 0);
        setIntAttr(counters[index], "CorrectionCheckCount", 0);
        setIntAttr(counters[index], "TotalCorrectionChecksAmount", 0);
    }
    writeDebugLog(call, "PrintXReport before fiscprops loop");
    applyXReportCounters(xreportFirstProp, counters);

    writeDebugLog(call, "cycleclose inputDocStr ", input);
    const std::string body =
        cashierXMLBody("Document", call.settings().needPrintCycleClose, cashier);

    const std::string status = sendGet(call, cashboxStatus105Path(call));
    if (status.empty()) {
        return processHttpError(call, "methGetCurrentStatus");
    }
    tinyxml2::XMLDocument statusDoc;
    parseXmlAnswer(statusDoc, status);
    setStatus105CashAndBacklog(statusDoc, parameters);

    // Until here nothing was closed (the X report prints, and may be printed
    // again); from the close request on the shift may be closed whatever the
    // answer looks like, unless the register describes its refusal.
    const std::string closePath = "/cycleclose.xml?" + clientIdQuery(call, "&") + printFlag;
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendPostJSON(call, closePath, body, &exchange);
    if (answer.empty()) {
        return processHttpError(call, kCloseShiftName, exchange);
    }

    setTextAttr(parameters, "FNError", "false");
    setTextAttr(parameters, "FNOverflow", "false");
    setTextAttr(parameters, "FNFail", "false");

    const Answer105 closeAnswer = readAnswer105(answer);
    if (closeAnswer.verdict == Verdict::Unreadable && !closeAnswer.parsed) {
        return processUnreadableAnswer(call, closeAnswer.reason, kCloseShiftName);
    }
    if (!refusesNothing(call, closeAnswer, kCloseShiftName, true)) {
        return false;
    }
    const XMLElement* closeFirstProp = firstFiscProp(call, closeAnswer, kCloseShiftName);
    if (closeFirstProp == nullptr) {
        addMayHaveActedRemark(call);
        return false;
    }
    writeDebugLog(call, "CloseShift after fiscprops reading");
    const std::string documentTime = walkShiftFiscalProps(closeFirstProp, parameters);

    setTextAttr(parameters, "DateTime",
                formatDateTime(parseDateTime105(documentTime), kOutputTimePattern));
    setIntAttr(parameters, "ShiftState", 1);

    const std::string text = out.text();
    writeDebugLog(call, "CloseShift output document ", text);
    return {true, text};
}

}  // namespace velto
