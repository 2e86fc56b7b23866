#include "marking/marking.h"

#include <exception>
#include <string>

#include "records/call.h"
#include "transport/http.h"

namespace velto {

namespace {

constexpr const char* kSessionPath = "/api012/v1/startlabelschecksession.json";
constexpr const char* kLabelCheckPath = "/api012/v1/labelcheck.json";
constexpr const char* kRequestRoot = "RequestKM";

std::string attrOf(const tinyxml2::XMLDocument& xml, std::string_view element,
                   std::string_view attr) {
    return getXMLAttr(&xml, std::string(element).c_str(), std::string(attr).c_str());
}

// Opening and closing ask the same address of the register's service; only
// whether it answers matters, what it says is not read.
bool touchLabelCheckSession(const Call& call, std::string_view methodName) {
    if (sendGet(call, kSessionPath).empty()) {
        return processHttpError(call, methodName);
    }
    return true;
}

std::string makeProcessLabelCheckXMLOutDoc(const Json& answer, const std::string& guid) {
    tinyxml2::XMLDocument out;
    addXMLDeclaration(out);
    tinyxml2::XMLElement* root = addXMLRootElement(out, "ProcessingKMResult", "");
    root->SetAttribute("GUID", guid.c_str());
    root->SetAttribute("HandleCode",
                       std::to_string(getJSONInt(answer, "document", "reqCode2105", 0)).c_str());
    root->SetAttribute("StatusInfo",
                       std::to_string(getJSONInt(answer, "document", "st2109", 0)).c_str());
    root->SetAttribute("ResultCode",
                       std::to_string(getJSONInt(answer, "document", "reqResult", 0)).c_str());
    root->SetAttribute("Result", "True");
    return xmlToString(out);
}

// A check result is only of use under the mark a receipt position will decode
// from its own code; without one the answer is still reported but not kept.
void keepCheckResult(const Call& call, const Json& answer) {
    const auto document = answer.find("document");
    if (document == answer.end()) {
        return;
    }
    // The answer was read as UTF-8 (repaired where it was not); the handler
    // only keeps the dump from ever throwing.
    std::string text = dumpJSON(*document, true);
    writeLog("resultJson appends " + text);
    std::string mark;
    if (document->is_object()) {
        const auto rawLabel = document->find("rawLabel");
        if (rawLabel != document->end() && rawLabel->is_string()) {
            mark = rawLabel->get<std::string>();
        }
    }
    writeLog("rawLabel appends " + mark);
    if (!mark.empty() && !call.marking().storeCheckResult(mark, std::move(text))) {
        writeLog("labelsCheckResults: the result is too large to keep, mark=" + mark);
    }
}

}  // namespace

bool methOpenSessionRegistrationKM(const Call& call, std::string_view deviceId) {
    writeDebugLog(call, "methOpenSessionRegistrationKM entry deviceID = ", deviceId);
    // A new session starts from nothing even when the register cannot be reached:
    // results of an earlier session must never reach this session's receipts.
    call.marking().clearCheckResults();
    return touchLabelCheckSession(call, "OpenSessionRegistrationKM");
}

bool methCloseSessionRegistrationKM(const Call& call, std::string_view deviceId) {
    writeDebugLog(call, "methCloseSessionRegistrationKM entry deviceID = ", deviceId);
    return touchLabelCheckSession(call, "CloseSessionRegistrationKM");
}

void forgetLastProcessingKMResult(const Call& call) {
    call.marking().setLastProcessingKMResult({});
}

Outcome methRequestKM(const Call& call, std::string_view requestData) {
    forgetLastProcessingKMResult(call);
    writeDebugLog(call, "methRequestKM entry requestData = ", requestData);

    tinyxml2::XMLDocument xml;
    if (const XMLReading read = readXML(xml, requestData, XMLSource::Host); !read.ok()) {
        return processXMLParseError(call, read.description, "RequestKM", "");
    }
    const tinyxml2::XMLElement* root = xml.RootElement();
    if (root == nullptr || std::string_view(root->Name()) != kRequestRoot) {
        setLastError(
            call, 3,
            std::string("RequestKM: в документе запроса нет корневого элемента RequestKM") +
                (root ? std::string(" (найден ") + root->Name() + ")" : std::string()));
        return false;
    }

    // Every value of the request goes out as text, and the GUID comes back in the
    // result: one that is no text is refused under its own name.
    if (const auto bad = firstUnconvertibleAttribute(xml)) {
        setLastError(call, 3,
                     "RequestKM: " + bad->element + " " + bad->attribute + "=\"" + bad->value +
                         "\" содержит знаки, которые нельзя передать как текст");
        return false;
    }

    // "WaitForResult" is not read: every check waits for the register's answer.
    const std::string guid = attrOf(xml, kRequestRoot, "GUID");

    Json request = Json::object();
    putXMLValueToOutJSONDoc(call, xml, request, "document", "unit", kRequestRoot,
                            "MeasureOfQuantity", "0");
    putXMLValueToOutJSONDoc(call, xml, request, "document", "quantity", kRequestRoot, "Quantity",
                            "1");
    putXMLValueToOutJSONDoc(call, xml, request, "document", "expectedStatus", kRequestRoot,
                            "PlannedStatus");
    // The register's service has known this key under both spellings.
    putXMLValueToOutJSONDoc(call, xml, request, "document", "excpectedStatus", kRequestRoot,
                            "PlannedStatus");

    const std::string markingCode = attrOf(xml, kRequestRoot, "MarkingCode");
    if (!markingCode.empty()) {
        const std::string mark = base64Decode(markingCode);
        request["document"]["rawLabel"] = mark;
        writeDebugLog(call, "methRequestKM base64_decoded mark=", mark);
    }

    try {
        const std::string denominator =
            getXMLAttr(&xml, kRequestRoot, "FractionalQuantity", "Denominator");
        if (!denominator.empty()) {
            request["document"]["fraction"]["denominator"] = denominator;
        }
        const std::string numerator =
            getXMLAttr(&xml, kRequestRoot, "FractionalQuantity", "Numerator");
        if (!numerator.empty()) {
            request["document"]["fraction"]["nominator"] = numerator;
        }
    } catch (const std::exception& e) {
        writeDebugLog(call, "methRequestKM error parsing nominator/denominator=", e.what());
    }

    request["document"]["checkFlags"] = 255;

    std::string body;
    try {
        body = dumpJSON(request);
    } catch (const Json::type_error&) {
        // The attributes are text (checked above), so only the decoded mark can
        // carry bytes that are not UTF-8: a code that does not decode to text
        // cannot be the one printed on the goods.
        setLastError(
            call, 3,
            "RequestKM: MarkingCode \"" + markingCode + "\" не декодируется в текст UTF-8");
        return false;
    }

    const std::string answerText = sendPostJSON(call, kLabelCheckPath, body);
    if (answerText.empty()) {
        return processHttpError(call, "RequestKM");
    }

    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answerText, reason);
    if (!parsed) {
        return processJSONError(call, reason, "RequestKM", "");
    }
    const Json& answer = *parsed;

    const std::int32_t result = getJSONInt(answer, "result", -1);
    if (result != 0) {
        setLastErrorText(call, "Код ошибки " + std::to_string(result) + " " +
                                   toShownText(getJSONString(answer, "message")));
        return false;
    }

    keepCheckResult(call, answer);

    // The GUID is the host's own text, and a character reference may have put a
    // character into it that its XML reader would refuse.
    std::string outDoc = toXmlDocumentText(makeProcessLabelCheckXMLOutDoc(answer, guid));
    call.marking().setLastProcessingKMResult(utf8ToWide(outDoc));
    writeDebugLog(call, "makeProcessLabelCheckXMLOutDoc=", outDoc);
    return {true, std::move(outDoc)};
}

WideString methGetProcessingKMResult(const Call& call) {
    writeLog("methGetProcessingKMResult entry ");
    WideString stored = call.marking().lastProcessingKMResult();
    if (!stored.empty()) {
        writeLog("methGetProcessingKMResult not empty answer ");
        writeLogWide(stored);
    }
    writeLog("methGetProcessingKMResult return ");
    return stored;
}

void methConfirmKM(const Call& call, std::string_view deviceId, std::string_view guid,
                   std::string_view confirmationType) {
    writeLog("methConfirmKM entry ");
    writeDebugLog(call, "methConfirmKM entry deviceID = ", deviceId, " guid=", guid,
                  " confirmationType=", confirmationType);
    writeLog("methConfirmKM return ");
}

}  // namespace velto
