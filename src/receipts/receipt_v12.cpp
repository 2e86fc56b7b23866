// ProcessCheck against the format 1.2 service, and what the correction receipt
// shares with it: the request built from the check package, the way to the
// register and back, the output document.

#include "receipts/receipt_v12.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/json_writer.h"
#include "formats/register_answer.h"
#include "formats/xml_writer.h"
#include "receipts/payments.h"
#include "receipts/tables.h"
#include "records/bounds.h"
#include "records/call.h"
#include "records/last_error.h"
#include "records/settings.h"
#include "transport/http.h"

namespace velto {

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

constexpr const char* kRoot = "CheckPackage";

// The attributes a position is checked by, in the order of the checks.
constexpr std::array<const char*, 6> kCheckedAttributes = {
    "Quantity",  "PriceWithDiscount", "AmountWithDiscount",
    "VATAmount", "ExciseAmount",      "CalculationAgent"};

void checkPosition(const XMLElement& fiscalString, int number) {
    // One pass over the attributes; the first of each name counts, as the
    // element's lookup by name would find it.
    std::array<const char*, kCheckedAttributes.size()> values{};
    for (const XMLAttribute* a = fiscalString.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        for (std::size_t i = 0; i < kCheckedAttributes.size(); ++i) {
            if (values[i] == nullptr && name == kCheckedAttributes[i]) {
                values[i] = a->Value();
                break;
            }
        }
    }
    // The refusal's place, made only for a refusal.
    const auto place = [number] { return positionPlace(number); };
    for (std::size_t i = 0; i + 1 < kCheckedAttributes.size(); ++i) {
        const std::string_view value = values[i] != nullptr ? values[i] : "";
        if (!value.empty() && !isDecimalNumber(value)) {
            requireAmount(place(), kCheckedAttributes[i], value);  // throws
        }
    }
    // Left empty, the position is simply not an agent's.
    const char* agent = values.back();
    if (agent != nullptr && *agent != '\0' && !agentCode(agent)) {
        throw CheckPackageError(place() + ": " + quotedAttribute("CalculationAgent", agent) +
                                " не является кодом агента от 0 до " +
                                std::to_string(kMaxAgentCode));
    }
    // A product code is sent as text; one that decodes to bytes that are no text
    // cannot be the code printed on the goods.
    for (const XMLElement* codes = fiscalString.FirstChildElement("GoodCodeData"); codes != nullptr;
         codes = codes->NextSiblingElement("GoodCodeData")) {
        for (const XMLAttribute* a = codes->FirstAttribute(); a != nullptr; a = a->Next()) {
            if (findNamed(goodCodes, a->Name()) && !tryUtf8ToWide(base64Decode(a->Value()))) {
                throw CheckPackageError(place() + ": GoodCodeData " +
                                        quotedAttribute(a->Name(), a->Value()) +
                                        " не декодируется в текст UTF-8");
            }
        }
    }
}

// Everything that would make the register receive something other than what
// the host meant is refused before the request is sent: the values that cannot
// go out as text, then each position (checked as the walk over them writes
// it), then the payments.
void checkTexts(const XMLDocument& package) {
    requirePositions(package);
    // A value that cannot go out as text would otherwise be dropped with the part
    // of the request that holds it, while the rest of the receipt is registered.
    if (const auto bad = firstUnconvertibleAttribute(package)) {
        throw CheckPackageError(bad->element + ": " + quotedAttribute(bad->attribute, bad->value) +
                                " содержит знаки, которые нельзя передать как текст");
    }
}

void checkPayments(const XMLDocument& package) {
    for (const char* name : {"Cash", "ElectronicPayment", "PrePayment", "PostPayment", "Barter"}) {
        requireAmount("Оплата", name, getXMLAttr(&package, kRoot, "Payments", name));
    }
    requireAmount(
        "ElectronicPaymentInfo/ElectronicPayment", "Amount",
        getXMLAttr(&package, kRoot, "ElectronicPaymentInfo", "ElectronicPayment", "Amount"));
}

std::string parameter(const XMLDocument& package, const char* name) {
    return getXMLAttr(&package, kRoot, "Parameters", name);
}

// A later non-empty attribute replaces an earlier one under the same key; an
// empty one leaves it.
void copyParameter(const Call& call, const XMLDocument& package, JsonMembers& document,
                   const char* key, const char* attribute) {
    try {
        const std::string value = parameter(package, attribute);
        if (!value.empty()) {
            document.setString(key, value);
        }
    } catch (const Json::exception& e) {
        writeDebugLog(call, "putXMLValueToOutJSONDoc 2 error=", e.what());
    }
}

void addCardPayments(const Call& call, const XMLDocument& package, JsonMembers& document) {
    try {
        writeDebugLog(call, "makeProcessCheckXML before cardPaymentsArray");
        Json cardPaymentsArray = makeCardPayments(call, package);
        if (call.debug()) {
            writeLog("makeProcessCheckJSON output=" + dumpJSON(cardPaymentsArray, true));
        }
        const Json& amount = cardPaymentsArray.at(0).at("amount");
        if (amount.is_string() && !amount.get_ref<const std::string&>().empty()) {
            writeDebugLog(call, "makeProcessCheckXML found cardPaymentsArray.array.at(0)[amount]=",
                          amount.get_ref<const std::string&>());
            document.setRaw("cardPayments", dumpJSON(cardPaymentsArray));
        } else {
            writeDebugLog(call, "makeProcessCheckXML cardPaymentsArray.array.at(0)[amount] empty");
        }
    } catch (const std::exception& e) {
        writeDebugLog(call, "makeProcessCheckXML exception ", e.what());
    }
}

std::int64_t leadingInt(const std::string& text) {
    return parseLeadingInt(text).value_or(0);
}

void putWhenNotEmpty(JsonMembers& document, const char* key, const Json& object) {
    if (!object.empty()) {
        document.setRaw(key, dumpJSON(object));
    }
}

}  // namespace

std::string makeProcessCheckJSON(const Call& call, const XMLDocument& package) {
    checkTexts(package);
    // Each position is checked and written in the same walk; the log shows the
    // walk where the positions take their place in the request, twice over, as
    // the unlabeled and the labeled list.
    WalkLog positionsLog(call);
    CheckPositionTexts positions =
        writeCheckedPositions(call, package, checkPosition, positionsLog);
    checkPayments(package);

    // Written as it is made: the members of "document" in the order the
    // register's documentation lists them, then the positions, each written
    // once as its text.
    JsonMembers document;
    copyParameter(call, package, document, "address", "SaleAddress");
    copyParameter(call, package, document, "buyerPhone", "CustomerEmail");
    // Both fill the same key: with both given, the phone number is sent.
    copyParameter(call, package, document, "buyerPhone", "CustomerPhone");
    copyParameter(call, package, document, "cashier", "CashierName");
    copyParameter(call, package, document, "place", "SaleLocation");

    writePaySumsV12(call, package, document, kRoot);
    addCardPayments(call, package, document);

    // The register takes the taxation system as its bit, and as a floating-point
    // number ("tax":4.0).
    document.setNumber("tax", std::ldexp(1.0, taxationSystem(package)));
    document.setInteger("paymentAttr", leadingInt(parameter(package, "OperationType")));

    writeDebugLog(call, "makeProcessCheckXML before OperationOnline");
    std::string online = parameter(package, "OperationOnline");
    // The register reads the flag as text.
    document.setString("internetPayment", online.empty() ? "false" : online);

    copyParameter(call, package, document, "boxId", "AutomatNumber");

    writeDebugLog(call, "makeProcessCheckXML before processCheckPositions");
    positionsLog.write();
    if (positions.unwritten) {
        std::rethrow_exception(positions.unwritten);
    }
    positionsLog.write();

    putWhenNotEmpty(document, "buyerInfo", makeBuyerInfoJSON(call, package));
    putWhenNotEmpty(document, "industryProperties", makeIndustryAttributeJSON(call, package));
    putWhenNotEmpty(document, "operationalParam", makeOperationalAttributeJSON(call, package));
    putWhenNotEmpty(document, "correctionReason", makeCorrectionDataJSON(call, package));

    // Logged once, as the request that goes out. The positions stay where they
    // were written and the rest of the request is put around them.
    std::string head = "{\"document\":";
    document.appendTo(head);
    head.pop_back();  // the object goes on with the positions
    head.append(",\"operations\":[");
    std::string body = std::move(positions.unlabeled);
    body.insert(0, head);
    body.push_back(']');
    if (!positions.labeled.empty()) {
        body.append(",\"labledOperations\":[").append(positions.labeled).push_back(']');
    }
    body.append("}}");
    return body;
}

std::string makeCheckDocOutV12(const Json& answer) {
    XMLTextWriter doc;
    doc.declaration();
    doc.open("DocumentOutputParameters");
    doc.text("");
    doc.open("Parameters");
    const auto setInt = [&doc](const char* name, std::int32_t value) {
        doc.attribute(name, std::to_string(value));
    };
    setInt("ShiftNumber", getJSONInt(answer, "document", "cycle", 0));
    const std::int64_t time =
        parseDateTime(getJSONString(answer, "document", "dt"), "%Y-%m-%dT%H:%M:%SZ");
    doc.attribute("DateTime", formatDateTime(time, "%Y-%m-%dT%H:%M:%S"));
    setInt("CheckNumber", getJSONInt(answer, "document", "docNumber", 0));
    setInt("ShiftClosingCheckNumber", getJSONInt(answer, "document", "receipt", 0));
    doc.attribute("AddressSiteInspections", getJSONString(answer, "document", "ftsSite"));
    doc.attribute("FiscalSign", getJSONString(answer, "document", "fiscalCode"));
    doc.text("");
    doc.close();
    doc.close();
    return doc.take();
}

namespace {

// The request of a receipt the host asks for the first time; nullopt after
// the refusal of a package that cannot be sent is reported.
std::optional<ReceiptDoubt::Request> newRequestV12(const Call& call, bool notPrint,
                                                   std::string packageText,
                                                   const ReceiptRoute& route, std::uint64_t input) {
    const std::string operation(route.operationName);
    XMLDocument package;
    const XMLReading parsed = readXMLWithin(package, packageText, kMaxHostDocumentBytes);
    // The parsed document holds its own copy: a receipt of many positions
    // keeps one, not two.
    std::string().swap(packageText);
    if (!route.parseLog.empty()) {
        writeLog(std::string(route.parseLog) + std::to_string(static_cast<int>(parsed.error)));
    }
    // A register must never receive an empty receipt because the host's
    // document was broken.
    if (!parsed.ok()) {
        processXMLParseError(call, parsed.description, operation, "");
        return std::nullopt;
    }
    ReceiptDoubt::Request request;
    request.input = input;
    try {
        request.body = makeProcessCheckJSON(call, package);
    } catch (const CheckPackageError& e) {
        setLastError(call, 3, operation + ": " + e.what());
        return std::nullopt;
    }
    request.identifier = makeExternalId();
    request.target = std::string(route.servicePath)
                         .append(notPrint ? "?silent=true" : "?silent=false")
                         .append("&clientId=")
                         .append(encodeQueryValue(call.settings().ClientID))
                         .append("&externalId=")
                         .append(request.identifier);
    request.sent = ReceiptDoubt::Clock::now();
    return request;
}

}  // namespace

Outcome registerReceiptV12(const Call& call, bool notPrint, std::string packageText,
                           const ReceiptRoute& route) {
    const std::string operation(route.operationName);
    writeDebugLog(call, route.notPrintLog, notPrint ? "1" : "0");
    writeDebugLog(call, route.inputLog, packageText);

    // The receipt whose answer was lost goes again as it went, with the
    // identifier the register may know it by.
    const std::uint64_t input = receiptInputDigest(operation, notPrint, packageText);
    std::optional<ReceiptDoubt::Request> request = repeatAfterLostAnswer(call, operation, input);
    if (!request) {
        request = newRequestV12(call, notPrint, std::move(packageText), route, input);
        if (!request) {
            return false;
        }
    }

    Exchange exchange = Exchange::NotSent;
    const std::string answerText = sendPostJSON(call, request->target, request->body, &exchange);
    if (answerText.empty()) {
        processHttpError(call, operation);
        // Not sent or turned away, the receipt was not made: a doubt about an
        // earlier one stays as it was.
        return exchange == Exchange::AnswerLost
                   ? keepAfterLostAnswer(call, operation, std::move(*request))
                   : false;
    }

    // From here on the register has the receipt: an answer that cannot be read
    // does not mean it was not registered.
    const Answer12 answer = readAnswer12(answerText);
    if (answer.verdict == Verdict::Unreadable) {
        processJSONError(call, answer.reason, operation, "");
        return keepAfterLostAnswer(call, operation, std::move(*request));
    }
    if (answer.verdict == Verdict::NoResult) {
        // No refusal the register states: the receipt may be registered all
        // the same. The text is that of a refusal; the code stays as it was.
        setLastErrorText(call, answer.refusalText());
        return keepAfterLostAnswer(call, operation, std::move(*request));
    }
    // Done or refused, the register has settled it.
    call.doubt().end();
    if (answer.verdict == Verdict::Refused) {
        // A refusal replaces only the text; the code stays as it was.
        setLastErrorText(call, answer.refusalText());
        return false;
    }

    std::string out = makeCheckDocOutV12(answer.document);
    writeDebugLog(call, route.docOutLog, out);
    return {true, std::move(out)};
}

Outcome methProcessCheckv12(const Call& call, bool notPrint, std::string package) {
    writeDebugLog(call, "methProcessCheckv12 entry");
    return registerReceiptV12(call, notPrint, std::move(package),
                              {.operationName = "ProcessCheck",
                               .servicePath = "/api012/v1/receipt.json",
                               .notPrintLog = "methProcessCheckv12  notPrint = ",
                               .inputLog = "methProcessCheckv12 entry inputDocStr = ",
                               .parseLog = "methProcessCheckv12 inputDoc.Parse= ",
                               .docOutLog = "processcheck docOut="});
}

}  // namespace velto
