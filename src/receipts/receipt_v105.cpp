// ProcessCheck against the format 1.05 service: the request built from the
// check package, the way to the register and back, the output document.

#include "receipts/receipt_v105.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "formats/document.h"
#include "formats/register_answer.h"
#include "receipts/payments.h"
#include "records/bounds.h"
#include "records/call.h"
#include "records/last_error.h"
#include "records/secrets.h"
#include "records/settings.h"
#include "transport/http.h"

namespace velto {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

constexpr const char* kRoot = "CheckPackage";
constexpr const char* kOperation = "ProcessCheck";

std::string parameter(const XMLDocument& package, const char* name) {
    return getXMLAttr(&package, kRoot, "Parameters", name);
}

// For values one level deeper, in a child of Parameters such as AgentData or VendorData; the
// shorter overload reads attributes of Parameters itself.
std::string parameter(const XMLDocument& package, const char* element, const char* name) {
    return getXMLAttr(&package, kRoot, "Parameters", element, name);
}

AgentAndPurveyorData readAgentAndPurveyorData(const Call& call, const XMLDocument& package) {
    AgentAndPurveyorData data;
    data.AgentSign = parameter(package, "AgentSign");
    writeDebugLog(call, "processcheck agentsign=", data.AgentSign);
    data.PayingAgentOperation = parameter(package, "AgentData", "PayingAgentOperation");
    writeDebugLog(call, "processcheck PayingAgentOperation=", data.PayingAgentOperation);
    data.PayingAgentPhone = parameter(package, "AgentData", "PayingAgentPhone");
    writeDebugLog(call, "processcheck payingAgentPhone=", data.PayingAgentPhone);
    data.ReceivePaymentsOperatorPhone =
        parameter(package, "AgentData", "ReceivePaymentsOperatorPhone");
    writeDebugLog(call,
                  "processcheck receivePaymentsOperatorPhone=", data.ReceivePaymentsOperatorPhone);
    data.VendorPhone = parameter(package, "VendorData", "VendorPhone");
    data.VendorName = parameter(package, "VendorData", "VendorName");
    data.VendorVATIN = parameter(package, "VendorData", "VendorVATIN");
    return data;
}

// Expects the receipt's fiscprops to be the innermost open element. The close() here ends only the
// prop, so the next prop lands beside it and not inside it. An empty value is still written, as a
// prop with an empty value attribute.
void prop(XMLTextWriter& fiscprops, const char* tag, const std::string& value) {
    fiscprops.open("prop");
    fiscprops.attribute("tag", tag);
    fiscprops.attribute("value", value);
    fiscprops.close();
}

}  // namespace

std::string makeProcessCheckXML(const Call& call, bool notPrint, const XMLDocument& package,
                                std::string_view sessionId) {
    requirePositions(package);
    // A value that cannot go out as text would reach the register as bytes it
    // cannot read, in a receipt that cannot be taken back.
    if (const auto bad = firstUnconvertibleAttribute(package)) {
        throw CheckPackageError(bad->element + ": " + quotedAttribute(bad->attribute, bad->value) +
                                " содержит знаки, которые нельзя передать как текст");
    }

    // Written as it is made: a receipt of many positions costs its text, not a
    // tree of its elements besides.
    XMLTextWriter request;
    request.declaration();
    request.open("document");
    request.text("");
    request.textElement("sessionId", std::string(sessionId));
    request.textElement("print", notPrint ? "0" : "1");
    if (call.settings().equiring) {
        request.textElement("bankLogin", call.settings().bankLogin);
        request.textElement("bankPassword", call.settings().bankPassword);
    }
    request.open("data");
    request.text("");
    request.textElement("type", parameter(package, "OperationType"));
    request.open("fiscprops");
    request.text("");

    if (!writePaymentPropsV105(call, package, request, kRoot)) {
        throw CheckPackageError(call.lastError().get().text);
    }
    prop(request, "1021", parameter(package, "CashierName"));
    const AgentAndPurveyorData agentAndPurveyorData = readAgentAndPurveyorData(call, package);
    // This service sends the e-mail address when both are given.
    const std::string email = parameter(package, "CustomerEmail");
    prop(request, "1008", !email.empty() ? email : parameter(package, "CustomerPhone"));
    prop(request, "1054", parameter(package, "PaymentType"));
    // The register takes the taxation system as its bit.
    prop(request, "1055", std::to_string(1 << taxationSystem(package)));

    writeDebugLog(call, "makeProcessCheckXML before processCheckPositions\n");
    processCheckPositions(call, package, request, agentAndPurveyorData);
    request.close();  // fiscprops
    request.close();  // data
    request.close();  // document
    return request.take();
}

// Accepts null, which the caller passes on when the answer's data has no fiscprops.
std::string makeCheckDocOutV105(const XMLElement* fiscprops) {
    // Texts of the register's answer reach the host whole even when they are
    // not UTF-8.
    const auto value = [fiscprops](std::string_view tag) {
        return toValidUtf8(getPropValueByTag(fiscprops, "prop", "tag", tag, "value"));
    };
    XMLTextWriter doc;
    doc.declaration();
    doc.open("DocumentOutputParameters");
    doc.text("");
    doc.open("Parameters");
    doc.attribute("ShiftNumber", value("1038"));
    // The format matches texts such as "05 Mar 2024 14:07:00 +0300". The offset is read here, but
    // the output pattern below has no place for one, so the host gets a date and time without a
    // zone.
    const std::int64_t time = parseDateTime(value("1012"), "%d %b %Y %H:%M:%S %z");
    doc.attribute("DateTime", formatDateTime(time, "%Y-%m-%dT%H:%M:%S"));
    doc.attribute("CheckNumber", value("1040"));
    doc.attribute("ShiftClosingCheckNumber", value("1042"));
    doc.attribute("AddressSiteInspections", value("1060"));
    doc.attribute("FiscalSign", value("1077"));
    doc.text("");
    doc.close();
    doc.close();
    return doc.take();
}

namespace {

// The request of a receipt the host asks for the first time; nullopt after
// the refusal of a package that cannot be sent is reported.
std::optional<ReceiptDoubt::Request> newRequestV105(const Call& call, bool notPrint,
                                                    std::string packageText, std::uint64_t input) {
    XMLDocument package;
    const XMLReading parsed = readXMLWithin(package, packageText, kMaxHostDocumentBytes);
    // The parsed document holds its own copy: a receipt of many positions
    // keeps one, not two.
    std::string().swap(packageText);
    // A register must never receive an empty receipt because the host's
    // document was broken.
    if (!parsed.ok()) {
        processXMLParseError(call, parsed.description, kOperation, "");
        return std::nullopt;
    }
    ReceiptDoubt::Request request;
    request.input = input;
    request.identifier = makeExternalId();
    try {
        request.body = makeProcessCheckXML(call, notPrint, package, request.identifier);
    } catch (const CheckPackageError& e) {
        setLastError(call, 3, std::string(kOperation) + ": " + e.what());
        return std::nullopt;
    }
    request.target = "/fiscalcheck.xml" + clientIdQuery(call, "?");
    request.sent = ReceiptDoubt::Clock::now();
    return request;
}

}  // namespace

Outcome methProcessCheckv105(const Call& call, bool notPrint, std::string packageText) {
    writeDebugLog(call, "methProcessCheckv105 entry");
    writeDebugLog(call, "methProcessCheckv105  notPrint = ", notPrint ? "1" : "0");
    writeDebugLog(call, "methProcessCheckv105 entry inputDocStr = ", packageText);

    // The receipt whose answer was lost goes again as it went, with the
    // session identifier the register may know it by.
    const std::uint64_t input = receiptInputDigest(kOperation, notPrint, packageText);
    std::optional<ReceiptDoubt::Request> request = repeatAfterLostAnswer(call, kOperation, input);
    if (!request) {
        request = newRequestV105(call, notPrint, std::move(packageText), input);
        if (!request) {
            return false;
        }
    }

    Exchange exchange = Exchange::NotSent;
    const std::string answer = postURLXML(call, request->target, request->body, &exchange);
    if (answer.empty()) {
        processHttpError(call, kOperation);
        // Not sent or turned away, the receipt was not made: a doubt about an
        // earlier one stays as it was.
        return exchange == Exchange::AnswerLost
                   ? keepAfterLostAnswer(call, kOperation, std::move(*request))
                   : false;
    }

    // From here on the register has the receipt: only a refusal it states
    // itself says that it was not registered.
    const Answer105 read = readAnswer105(answer);
    if (read.verdict == Verdict::Refused) {
        call.doubt().end();
        writeLog("methProcessCheck refused: " + read.refusalText());
        read.reportRefusal(call);
        return false;
    }
    if (read.verdict == Verdict::Unreadable) {
        if (read.xml->Error()) {
            processXMLParseError(call, *read.xml, "ProcessCheck answer:", toShownText(answer));
        } else {
            reportUnreadableAnswer(call, kOperation, read.reason, false);
        }
        return keepAfterLostAnswer(call, kOperation, std::move(*request));
    }
    const XMLElement* data = read.document->FirstChildElement("data");
    if (data == nullptr) {
        writeLog("methProcessCheck answer rootElem=null\n");
        reportUnreadableAnswer(call, kOperation, "ответ кассы не содержит данных документа (data)",
                               false);
        return keepAfterLostAnswer(call, kOperation, std::move(*request));
    }
    call.doubt().end();

    std::string out = makeCheckDocOutV105(data->FirstChildElement("fiscprops"));
    writeDebugLog(call, "processcheckм105 docOut=", out);
    return {true, std::move(out)};
}

}  // namespace velto
