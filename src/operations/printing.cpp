#include "operations/printing.h"

#include <cstring>
#include <optional>

#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/operation_support.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

namespace {

constexpr const char* kXReportName = "PrintXReport";
constexpr const char* kCheckCopyName = "PrintCheckCopy";
constexpr const char* kTextDocumentName = "PrintTextDocument";

// A format 1.2 answer to a request that prints: true when done; otherwise the
// refusal or the unreadable answer is reported, without the remark (printing
// again costs paper, nothing else). An answer without "result" is done where
// `withoutResult` says so, else a failure in the words of a refusal.
enum class WithoutResult { Printed, Failed };

bool printed12(const Call& call, const std::string& answer, const char* name, const char* logName,
               WithoutResult withoutResult) {
    const Answer12 read = readAnswer12(answer);
    if (read.verdict == Verdict::Unreadable) {
        return processJSONError(call, read.reason, name, "");
    }
    if (read.verdict == Verdict::NoResult && withoutResult == WithoutResult::Printed) {
        return true;
    }
    if (read.verdict == Verdict::Refused || read.verdict == Verdict::NoResult) {
        setLastErrorText(call, read.refusalText());
        writeLog(std::string(logName) + " ошибка " + read.refusalText());
        return false;
    }
    return true;
}

// The same for a format 1.05 answer.
bool printed105(const Call& call, const Answer105& read, const char* name, const char* logName) {
    if (read.verdict == Verdict::Refused) {
        read.reportRefusal(call);
        writeLog(std::string(logName) + " ошибка " + read.refusalText());
        return false;
    }
    if (read.verdict == Verdict::Unreadable) {
        return reportUnreadableAnswer(call, name, read.reason, false);
    }
    return true;
}

// False after the parse error is reported: a document that cannot be read is
// not printed in part.
bool parseTextDocument(const Call& call, std::string_view text, tinyxml2::XMLDocument& document) {
    if (const XMLReading read = readXML(document, text, XMLSource::Host); !read.ok()) {
        return processXMLParseError(call, read.description, kTextDocumentName, "");
    }
    if (const auto bad = firstUnconvertibleAttribute(document)) {
        setLastError(call, 3,
                     std::string(kTextDocumentName) + ": " + bad->element + " " + bad->attribute +
                         "=\"" + bad->value +
                         "\" содержит знаки, которые нельзя передать как текст");
        return false;
    }
    return true;
}

}  // namespace

bool methPrintXReportv12(const Call& call) {
    const std::string path = "/api012/v1/xreport.json?print=1" + clientIdQuery(call, "&");
    const std::string answer = sendGet(call, path);
    if (answer.empty()) {
        return processHttpError(call, kXReportName);
    }
    // The report's content is not needed here, only the register's word that
    // it printed.
    return printed12(call, answer, kXReportName, "methPrintXReportv12", WithoutResult::Printed);
}

bool methPrintXReportv105(const Call& call) {
    const std::string path = "/xreport.xml?print=1" + clientIdQuery(call, "&");
    const std::string answer = sendGet(call, path);
    if (answer.empty()) {
        return processHttpError(call, kXReportName);
    }
    return printed105(call, readAnswer105(answer), kXReportName, "methPrintXReportv105");
}

bool methPrintCheckCopyv12(const Call& call, std::string_view checkNumber) {
    writeDebugLog(call, "methPrintCheckCopyv12 entry checkNumber=", checkNumber);

    // Encoded, so that the host's text can only ever be the value of "fd".
    const std::string path = "/api012/v1/doccopy.json?fd=" + encodeQueryValue(checkNumber);
    const std::string answer = sendGet(call, path);
    if (answer.empty()) {
        return processHttpError(call, kCheckCopyName);
    }
    return printed12(call, answer, kCheckCopyName, "methPrintCheckCopyv12", WithoutResult::Failed);
}

std::string processPrintDocPositions(const Call& call, const tinyxml2::XMLDocument& document) {
    writeDebugLog(call, "processPrintDocPositions entry");  // the document is logged as it came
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
    writeDebugLog(call, "processPrintDocPositions bbcodes ", std::to_string(bbcodes.size()),
                  " bytes");
    return bbcodes;
}

bool methPrintTextDocumentv12(const Call& call, std::string_view input) {
    writeDebugLog(call, "methPrintTextDocumentv12 entry params=", input);

    tinyxml2::XMLDocument document;
    if (!parseTextDocument(call, input, document)) {
        return false;
    }
    const std::string bbcodes = processPrintDocPositions(call, document);

    const std::string answer = sendPostJSON(call, "/api012/v1/print/filename.bb", bbcodes);
    if (answer.empty()) {
        return processHttpError(call, kTextDocumentName);
    }
    if (!printed12(call, answer, kTextDocumentName, "methPrintTextDocumentv12",
                   WithoutResult::Failed)) {
        return false;
    }
    writeLog("methPrintTextDocumentv12 без ошибок");
    return true;
}

bool methPrintTextDocumentv105(const Call& call, std::string_view input) {
    writeDebugLog(call, "methPrintTextDocumentv12 entry params=", input);

    tinyxml2::XMLDocument document;
    if (!parseTextDocument(call, input, document)) {
        return false;
    }
    const std::string bbcodes = processPrintDocPositions(call, document);

    tinyxml2::XMLDocument request;
    addXMLDeclaration(request);
    XMLElement* root = addXMLRootElement(request, "document", "");
    addXMLElement(root, "sessionId", makeExternalId());
    addXMLElement(root, "print", "1");
    addXMLElement(
        root, "bbcode",
        base64Encode(reinterpret_cast<const unsigned char*>(bbcodes.data()), bbcodes.size()));

    const std::string path = "/printrichtext.xml" + clientIdQuery(call, "?");
    const std::string answer = postURLXML(call, path, xmlToString(request));
    if (answer.empty()) {
        return processHttpError(call, kTextDocumentName);
    }

    const Answer105 read = readAnswer105(answer);
    if (read.verdict == Verdict::Unreadable && !read.parsed) {
        const std::string description = read.xml->Error() ? read.xml->ErrorStr() : read.reason;
        return processXMLParseError(call, description, kTextDocumentName, "");
    }
    return printed105(call, read, kTextDocumentName, "methPrintTextDocumentv105");
}

}  // namespace velto
