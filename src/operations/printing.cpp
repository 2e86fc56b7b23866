#include "operations/printing.h"

#include <cstring>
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

constexpr const char* kXReportName = "PrintXReport";
constexpr const char* kCheckCopyName = "PrintCheckCopy";
constexpr const char* kTextDocumentName = "PrintTextDocument";

// A 1.05 error answer: "document" with "message"/"resultDescription" (what
// processErrorMessageFromXMLAnswer reads) and a "result" that is not 0.
bool refused105(const XMLElement* document) {
    const XMLElement* message = document->FirstChildElement("message");
    if (message == nullptr || message->FirstChildElement("resultDescription") == nullptr) {
        return false;
    }
    const XMLElement* result = document->FirstChildElement("result");
    return result == nullptr || readDecimal105(elementText(result)) != 0;
}

// False after the parse error is reported: a document that cannot be read is
// not printed in part.
bool parseTextDocument(const std::string& text, tinyxml2::XMLDocument& document) {
    if (const XMLReading read = readXML(document, text, XMLSource::Host); !read.ok()) {
        return processXMLParseError(read.description, kTextDocumentName, "");
    }
    if (const auto bad = firstUnconvertibleAttribute(document)) {
        setLastError(3, std::string(kTextDocumentName) + ": " + bad->element + " " +
                            bad->attribute + "=\"" + bad->value +
                            "\" содержит знаки, которые нельзя передать как текст");
        return false;
    }
    return true;
}

}  // namespace

bool methPrintXReportv12() {
    const DriverSettings& config = settings();
    const std::string path = "/api012/v1/xreport.json?print=1" + clientIdQuery("&");
    const std::string answer = sendGet(config.BasicURL, path, config.Login, config.Password);
    if (answer.empty()) {
        return processHttpError(kXReportName);
    }
    // Only a refusal the register states itself fails the call; the report's
    // content is not needed here.
    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    if (parsed) {
        if (const auto refusal = takeRefusal12(*parsed, 0)) {
            writeDebugLog("methPrintXReportv12 ошибка " + refusal->text);
            return false;
        }
    }
    return true;
}

bool methPrintXReportv105() {
    const DriverSettings& config = settings();
    const std::string path = "/xreport.xml?print=1" + clientIdQuery("&");
    const std::string answer = sendGet(config.BasicURL, path, config.Login, config.Password);
    if (answer.empty()) {
        return processHttpError(kXReportName);
    }
    tinyxml2::XMLDocument report;
    readXML(report, answer, XMLSource::Register);
    const XMLElement* document = report.Error() ? nullptr : report.FirstChildElement("document");
    if (document != nullptr && refused105(document)) {
        return processErrorMessageFromXMLAnswer(document);
    }
    return true;
}

bool methPrintCheckCopyv12(tVariant* params, long count, IMemoryManager*) {
    const DriverSettings& config = settings();
    const std::string checkNumber = readTextArg(params, count, 1);
    writeDebugLog("methPrintCheckCopyv12 entry checkNumber=" + checkNumber);

    // Encoded, so that the host's text can only ever be the value of "fd".
    const std::string path = "/api012/v1/doccopy.json?fd=" + encodeQueryValue(checkNumber);
    const std::string answer = sendGet(config.BasicURL, path, config.Login, config.Password);
    if (answer.empty()) {
        return processHttpError(kCheckCopyName);
    }
    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    if (!parsed) {
        return processJSONError(reason, kCheckCopyName, "");
    }
    return !takeRefusal12(*parsed, -1).has_value();
}

std::string processPrintDocPositions(const tinyxml2::XMLDocument& document) {
    writeDebugLog("processPrintDocPositions entry");  // the document is logged as it came
    std::string bbcodes;
    const XMLElement* root = document.FirstChildElement("Document");
    const XMLElement* positions = root != nullptr ? root->FirstChildElement("Positions") : nullptr;
    if (positions != nullptr) {
        for (const XMLElement* position = positions->FirstChildElement(); position != nullptr;
             position = position->NextSiblingElement()) {
            if (std::strcmp(position->Name(), "TextString") == 0) {
                const char* text = position->Attribute("Text");
                const std::string line = text != nullptr ? text : "";
                bbcodes.append("[left]").append(line).append("[/left]");
            } else if (std::strcmp(position->Name(), "Barcode") == 0) {
                // Whatever "Type" the host names, the register prints a QR code.
                const char* value = position->Attribute("ValueBase64");
                bbcodes.append("[qrcode]")
                    .append(base64Decode(value != nullptr ? value : ""))
                    .append("[/qrcode]");
            }
        }
    }
    // The lines are logged once, in the request that carries them.
    writeDebugLog("processPrintDocPositions bbcodes ", std::to_string(bbcodes.size()), " bytes");
    return bbcodes;
}

bool methPrintTextDocumentv12(tVariant* params, long count, IMemoryManager*) {
    const DriverSettings& config = settings();
    const std::string input = readTextArg(params, count, 1);
    writeDebugLog("methPrintTextDocumentv12 entry params=" + input);

    tinyxml2::XMLDocument document;
    if (!parseTextDocument(input, document)) {
        return false;
    }
    const std::string bbcodes = processPrintDocPositions(document);

    const std::string answer = sendPostJSON(config.BasicURL, "/api012/v1/print/filename.bb",
                                            bbcodes, config.Login, config.Password);
    if (answer.empty()) {
        return processHttpError(kTextDocumentName);
    }
    std::string reason;
    const std::optional<Json> parsed = parseJSONAnswer(answer, reason);
    if (!parsed) {
        return processJSONError(reason, kTextDocumentName, "");
    }
    if (const auto refusal = takeRefusal12(*parsed, -1)) {
        writeLog("methPrintTextDocumentv12 ошибка " + refusal->text);
        return false;
    }
    writeLog("methPrintTextDocumentv12 без ошибок");
    return true;
}

bool methPrintTextDocumentv105(tVariant* params, long count, IMemoryManager*) {
    const DriverSettings& config = settings();
    const std::string input = readTextArg(params, count, 1);
    writeDebugLog("methPrintTextDocumentv12 entry params=" + input);

    tinyxml2::XMLDocument document;
    if (!parseTextDocument(input, document)) {
        return false;
    }
    const std::string bbcodes = processPrintDocPositions(document);

    tinyxml2::XMLDocument request;
    addXMLDeclaration(request);
    XMLElement* root = addXMLRootElement(request, "document", "");
    addXMLElement(root, "sessionId", makeExternalId());
    addXMLElement(root, "print", "1");
    addXMLElement(
        root, "bbcode",
        base64Encode(reinterpret_cast<const unsigned char*>(bbcodes.data()), bbcodes.size()));

    const std::string path = "/printrichtext.xml" + clientIdQuery("?");
    const std::string answer =
        postURLXML(config.BasicURL, path, xmlToString(request), config.Login, config.Password);
    if (answer.empty()) {
        return processHttpError(kTextDocumentName);
    }

    tinyxml2::XMLDocument printed;
    if (const XMLReading read = readXML(printed, answer, XMLSource::Register); !read.ok()) {
        return processXMLParseError(read.description, kTextDocumentName, "");
    }
    const XMLElement* answerDocument = printed.FirstChildElement("document");
    if (answerDocument == nullptr) {
        processErrorMessageFromXMLAnswer(nullptr);
        // Not left to an earlier, unrelated error: whether it printed is unknown.
        setLastError(3, "PrintTextDocument: ответ кассы не содержит документа (document)");
        return false;
    }
    if (refused105(answerDocument)) {
        return processErrorMessageFromXMLAnswer(answerDocument);
    }
    return true;
}
