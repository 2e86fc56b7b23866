// Every method that talks to the register, in both dialects, against every way
// the register or the network can let it down: no connection, a connection
// dropped before or inside the answer, a status other than 200, an empty 200,
// an answer cut short, one beyond the size bound, bytes that are no UTF-8, a
// valid answer of the other dialect, and the right shape with members of the
// wrong types. Each ends as documented: the result, the last error's code and
// text, the output parameter left alone on a failure, the log written; and
// where the register already had a request that makes it act, the text says
// that it may have acted.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

// The code that Delay leaves; a failure that replaces only the text keeps it.
constexpr std::int32_t kEarlierCode = -99;
// The answer body bound of the HTTP worker.
constexpr std::size_t kBodyLimit = std::size_t{4} << 20;

// Read while the table is built, before any test runs: a missing file shows as
// an empty package that the driver refuses.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        char32_t value = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = lead <= 0xEF ? 3 : 0;
            value = lead & 0x0F;
        } else if (lead >= 0xC2) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0x80) {
            length = 0;
        }
        if (length == 0 || i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            value = (value << 6) | (next & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

// ---- What a call ends with ------------------------------------------------------

struct Outcome {
    bool result = true;
    std::optional<std::int32_t> code;  // nullopt: the earlier failure's code stays
    std::string text;                  // the start of the last-error text
    bool remark = false;               // the text ends with the remark
};

Outcome succeeds() {
    return {};
}
Outcome fails(std::int32_t code, std::string text, bool remark = false) {
    return {false, code, std::move(text), remark};
}
Outcome failsKeepingCode(std::string text, bool remark = false) {
    return {false, std::nullopt, std::move(text), remark};
}

// ---- The methods ----------------------------------------------------------------

using Call = std::function<CallResult(AddIn&)>;

struct Answer {
    const char* verb;
    const char* path;
    std::string body;
};

struct Method {
    std::string label;
    bool format105 = false;
    Call call;
    int out = -1;  // the output parameter a failure leaves alone; -1: none
    // The request the faults are played on, and the answers of those before it.
    const char* verb = "GET";
    const char* path = "";
    std::vector<Answer> before;
    // No answer came back, the register did not act: the failure every method
    // reports for an empty answer.
    Outcome noAnswer;
    // Its request makes the register issue a fiscal document or move cash.
    bool acts = false;
    std::string good;     // an answer it takes; "@" stands for a text of the register
    bool echoes = false;  // that text reaches the output document
    Outcome unreadable;   // a 200 answer that does not parse
    std::string other;    // a valid answer of the other dialect
    Outcome onOther;
    std::string mistyped;  // the right shape, members of the wrong types
    Outcome onMistyped;
    // When no connection fails another request first (the 1.05 close asks for
    // the X report before it closes).
    std::optional<Outcome> noConnection;
};

void PrintTo(const Method& method, std::ostream* out) {
    *out << method.label;
}

std::string withText(const std::string& answer, std::string_view text) {
    std::string out;
    for (const char c : answer) {
        if (c == '@') {
            out.append(text);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

const std::string kCashier =
    R"(<InputParameters><Parameters CashierName="Иванов И.И." CashierINN="771234567890"/>)"
    R"(</InputParameters>)";
const std::string kTextDocument =
    R"(<Document><Positions><TextString Text="Спасибо"/>)"
    R"(<Barcode Type="QR" ValueBase64="MTIz"/></Positions></Document>)";
const std::string kRequestKM = R"(<RequestKM GUID="g-1" MarkingCode="MDEx" Quantity="1"/>)";
const std::string kParametersFiscal =
    R"(<ParametersFiscal KKTNumber="0000000001012345" INN="7701234567" CompanyName="ООО Ромашка")"
    R"( TaxationSystems="0" CashierName="Иванов И.И."/>)";

const std::string kUtf8Declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The other dialect's answers.
const std::string kXmlDocument =
    R"(<?xml version="1.0" encoding="UTF-8"?><document><data><fiscprops>)"
    R"(<prop tag="1038" value="5"/><prop tag="1040" value="7"/></fiscprops></data></document>)";
const std::string kJsonDocument = R"({"result":0,"document":{"cycle":5,"docNumber":7}})";

Call shiftCall(const char* name) {
    return [name](AddIn& a) {
        return a.call(name, {Arg::text("1"), Arg::text(kCashier), Arg::out()});
    };
}
Call receiptCall(const char* name, std::string package) {
    return [name, package](AddIn& a) {
        return a.call(name, {Arg::text("1"), Arg::boolean(false), Arg::text(package), Arg::out()});
    };
}
Call operationFN(std::int32_t type) {
    return [type](AddIn& a) {
        return a.call("OperationFN",
                      {Arg::text("1"), Arg::integer(type), Arg::text(kParametersFiscal)});
    };
}
Call plainCall(const char* name, std::vector<std::string> texts, bool withOut) {
    return [name, texts, withOut](AddIn& a) {
        switch (texts.size() + (withOut ? 1 : 0)) {
            case 1:
                return withOut ? a.call(name, {Arg::out()}) : a.call(name, {Arg::text(texts[0])});
            case 2:
                return withOut ? a.call(name, {Arg::text(texts[0]), Arg::out()})
                               : a.call(name, {Arg::text(texts[0]), Arg::text(texts[1])});
            default:
                return a.call(name, {Arg::text(texts[0]), Arg::text(texts[1]), Arg::out()});
        }
    };
}

std::vector<Method> statusMethods() {
    const Outcome statusFails = fails(2, "methGetCurrentStatus HTTP error");
    const Outcome deviceTestFails =
        failsKeepingCode("Ошибка проверки статуса кассы! Возвращен пустой ответ.");
    const Call deviceTest = [](AddIn& a) { return a.call("DeviceTest", {Arg::out(), Arg::out()}); };
    const Call equipmentTest = [](AddIn& a) {
        return a.call("EquipmentTest",
                      {Arg::text("ККТ"), Arg::text("<Parameters/>"), Arg::out(), Arg::out()});
    };
    const std::string status12 = R"({"result":0,"status":{"fs":{"cycle":5,"cycleIsOpen":true,)"
                                 R"("cycleOpenDt":"2024-03-05T10:20:30Z","status":{"lastFd":7},)"
                                 R"("transport":{"messagesCount":1,"firstDocDt":"@"}},)"
                                 R"("reg":{"regNumber":"@","ownerName":"ООО Ромашка","taxes":1}}})";
    const std::string status105Xml =
        "<cashboxStatus><cycleNumber>5</cycleNumber><cash>12345</cash>"
        "<fsStatus><lastDocNumber>7</lastDocNumber><transport>"
        "<offlineDocsCount>@</offlineDocsCount></transport></fsStatus></cashboxStatus>";
    const std::string status105Json =
        R"({"protocol":1,"cashboxStatus":{"regNumber":"@","userName":"ООО Ромашка",)"
        R"("fsStatus":{"phase":3}}})";
    const std::string anyAnswer = "<ok/>";

    return {
        {.label = "GetCurrentStatus 1.2",
         .call = plainCall("GetCurrentStatus", {"1", ""}, true),
         .out = 2,
         .path = "/api012/v1/cashboxstatus.json",
         .noAnswer = statusFails,
         .good = status12,
         .unreadable = fails(3, " methGetCurrentStatus JSON: "),
         .other = kXmlDocument,
         .onOther = fails(3, " methGetCurrentStatus JSON: "),
         .mistyped = R"({"status":{"fs":{"cycle":"5","cycleIsOpen":"yes","status":[]}}})",
         .onMistyped = succeeds()},
        {.label = "GetCurrentStatus 1.05",
         .format105 = true,
         .call = plainCall("GetCurrentStatus", {"1", ""}, true),
         .out = 2,
         .path = "/cashboxstatus.xml",
         .noAnswer = statusFails,
         .good = status105Xml,
         .echoes = true,
         // What does not parse reads as unknown values (-1, empty texts).
         .unreadable = succeeds(),
         .other = status12,
         .onOther = succeeds(),
         .mistyped = "<cashboxStatus><cycleNumber>five</cycleNumber><cash>a lot</cash>"
                     "<cycleOpened>yesterday</cycleOpened></cashboxStatus>",
         .onMistyped = succeeds()},
        {.label = "GetDataKKT 1.2",
         .call = plainCall("GetDataKKT", {"1"}, true),
         .out = 1,
         .path = "/api012/v1/cashboxstatus.json",
         .noAnswer = fails(2, "GetDataKKT HTTP error"),
         .good = status12,
         .echoes = true,
         .unreadable = fails(3, " GetDataKKT JSON: "),
         .other = kXmlDocument,
         .onOther = fails(3, " GetDataKKT JSON: "),
         // Only the register's own word for success makes the table.
         .mistyped = R"({"result":"0","status":{"reg":{"regNumber":5,"taxes":"1"}}})",
         .onMistyped = fails(3, " GetDataKKT JSON: ")},
        {.label = "GetDataKKT 1.05",
         .format105 = true,
         .call = plainCall("GetDataKKT", {"1"}, true),
         .out = 1,
         .path = "/cashboxstatus.json",
         .noAnswer = fails(2, "GetDataKKT HTTP error"),
         .good = status105Json,
         .echoes = true,
         .unreadable = fails(3, " GetDataKKT JSON: "),
         .other = status12,
         .onOther = fails(3, " GetDataKKT JSON: "),
         .mistyped = R"({"protocol":1,"cashboxStatus":{"regNumber":5,"taxes":"1","fsStatus":7}})",
         .onMistyped = succeeds()},
        // Any answer at all shows a working register.
        {.label = "DeviceTest 1.2",
         .call = deviceTest,
         .path = "/api012/v1/cashboxstatus.json",
         .noAnswer = deviceTestFails,
         .good = status12,
         .unreadable = succeeds(),
         .other = anyAnswer,
         .onOther = succeeds(),
         .mistyped = "[]",
         .onMistyped = succeeds()},
        {.label = "DeviceTest 1.05",
         .format105 = true,
         .call = deviceTest,
         .path = "/cashboxstatus.json",
         .noAnswer = deviceTestFails,
         .good = status105Json,
         .unreadable = succeeds(),
         .other = anyAnswer,
         .onOther = succeeds(),
         .mistyped = "[]",
         .onMistyped = succeeds()},
        {.label = "EquipmentTest 1.2",
         .call = equipmentTest,
         .path = "/api012/v1/cashboxstatus.json",
         .noAnswer = deviceTestFails,
         .good = status12,
         .unreadable = succeeds(),
         .other = anyAnswer,
         .onOther = succeeds(),
         .mistyped = "[]",
         .onMistyped = succeeds()},
        {.label = "EquipmentTest 1.05",
         .format105 = true,
         .call = equipmentTest,
         .path = "/cashboxstatus.json",
         .noAnswer = deviceTestFails,
         .good = status105Json,
         .unreadable = succeeds(),
         .other = anyAnswer,
         .onOther = succeeds(),
         .mistyped = "[]",
         .onMistyped = succeeds()},
    };
}

std::vector<Method> shiftMethods() {
    const std::string open12 = R"({"result":0,"message":"@","document":{"cycle":5,"docNumber":7,)"
                               R"("dt":"2024-03-05T10:20:30Z","fsIsExpired":false}})";
    const std::string close12 = R"({"result":0,"document":{"cycle":5,"dt":"2024-03-05T22:00:00Z",)"
                                R"("fsCounters":{"debit":{"count":1,"totalAmount":"@"}}}})";
    const std::string shift105 =
        R"(<document><data><docNumber>7</docNumber><fiscprops><prop tag="1" value="1"/>)"
        R"(<prop tag="1038" value="@"/><prop tag="1012" value="05 Mar 2024 10:20:30 +0300"/>)"
        R"(</fiscprops></data></document>)";
    const std::string mistyped105 =
        R"(<document><data><docNumber>seven</docNumber><fiscprops><prop tag="x" value="1"/>)"
        R"(<prop tag="1012" value="yesterday"/><prop tag="1050"/></fiscprops></data></document>)";
    const std::vector<Answer> beforeClose105 = {
        {"GET", "/xreport.xml",
         R"(<document><data><fiscprops><prop tag="1" value="1"/></fiscprops></data></document>)"},
        {"GET", "/cashboxstatus.xml", "<cashboxStatus><cash>100</cash></cashboxStatus>"},
    };

    return {
        {.label = "OpenShift 1.2",
         .call = shiftCall("OpenShift"),
         .out = 2,
         .verb = "POST",
         .path = "/api012/v1/cycleopen.json",
         .noAnswer = fails(2, "OpenShift empty answer  HTTP error"),
         .acts = true,
         .good = open12,
         .unreadable = fails(3, " OpenShift JSON: ", true),
         .other = kXmlDocument,
         .onOther = fails(3, " OpenShift JSON: ", true),
         .mistyped = R"({"result":"0","document":{"cycle":"5","docNumber":[]}})",
         .onMistyped = fails(3, " OpenShift JSON: ", true)},
        {.label = "OpenShift 1.05",
         .format105 = true,
         .call = shiftCall("OpenShift"),
         .out = 2,
         .verb = "POST",
         .path = "/cycleopen.xml",
         .noAnswer = fails(2, "OpenShift HTTP error"),
         .acts = true,
         .good = shift105,
         .echoes = true,
         .unreadable = fails(3, " OpenShift JSON: ", true),
         .other = kJsonDocument,
         .onOther = fails(3, " OpenShift JSON: ", true),
         .mistyped = mistyped105,
         .onMistyped = succeeds()},
        {.label = "CloseShift 1.2",
         .call = shiftCall("CloseShift"),
         .out = 2,
         .verb = "POST",
         .path = "/api012/v1/cycleclose.json",
         .noAnswer = fails(2, "CloseShift HTTP error"),
         .acts = true,
         .good = close12,
         .echoes = true,
         .unreadable = fails(3, " CloseShift JSON: ", true),
         .other = kXmlDocument,
         .onOther = fails(3, " CloseShift JSON: ", true),
         // A result that is no integer says neither closed nor refused.
         .mistyped = R"({"result":"0","document":{"cycle":"5","dt":7,)"
                     R"("fsCounters":{"debit":{"count":"1","totalAmount":100}}}})",
         .onMistyped = fails(3, " CloseShift JSON: ", true)},
        {.label = "CloseShift 1.05",
         .format105 = true,
         .call = shiftCall("CloseShift"),
         .out = 2,
         .verb = "POST",
         .path = "/cycleclose.xml",
         .before = beforeClose105,
         .noAnswer = fails(2, "CloseShift HTTP error"),
         .acts = true,
         .good = shift105,
         .echoes = true,
         .unreadable = fails(3, " CloseShift JSON: ", true),
         .other = kJsonDocument,
         .onOther = fails(3, " CloseShift JSON: ", true),
         .mistyped = mistyped105,
         .onMistyped = succeeds(),
         // The X report comes first; nothing has been closed.
         .noConnection = fails(2, "PrintXReport HTTP error")},
    };
}

std::vector<Method> receiptMethods() {
    const std::string receipt12 =
        R"({"result":0,"document":{"cycle":5,"docNumber":7,"receipt":3,)"
        R"("dt":"2024-03-05T10:20:30Z","ftsSite":"@","fiscalCode":"3522684390"}})";
    const std::string receipt105 =
        R"(<document><data><fiscprops><prop tag="1" value="1"/><prop tag="1038" value="5"/>)"
        R"(<prop tag="1040" value="7"/><prop tag="1060" value="@"/></fiscprops></data></document>)";
    const std::string mistyped12 = R"({"result":"0","document":{"cycle":"5","docNumber":[7]}})";
    const std::vector<std::pair<bool, const char*>> dialects = {{false, " 1.2"},
                                                                {true, " (1.05 setting)"}};

    std::vector<Method> methods = {
        {.label = "ProcessCheck 1.2",
         .call = receiptCall("ProcessCheck", fixture("sale_cash_card.xml")),
         .out = 3,
         .verb = "POST",
         .path = "/api012/v1/receipt.json",
         .noAnswer = fails(2, "ProcessCheck HTTP error"),
         .acts = true,
         .good = receipt12,
         .echoes = true,
         .unreadable = fails(3, " ProcessCheck JSON: ", true),
         .other = kXmlDocument,
         .onOther = fails(3, " ProcessCheck JSON: ", true),
         .mistyped = mistyped12,
         .onMistyped = fails(3, " ProcessCheck JSON: ", true)},
        {.label = "ProcessCheck 1.05",
         .format105 = true,
         .call = receiptCall("ProcessCheck", fixture("v105_sale_cash_card.xml")),
         .out = 3,
         .verb = "POST",
         .path = "/fiscalcheck.xml",
         .noAnswer = fails(2, "ProcessCheck HTTP error"),
         .acts = true,
         .good = receipt105,
         .echoes = true,
         .unreadable = fails(3, "ProcessCheck answer: XML parse error: ", true),
         .other = kJsonDocument,
         .onOther = fails(3, "ProcessCheck answer: XML parse error: ", true),
         .mistyped =
             R"(<document><data><fiscprops><prop tag="1" value="1"/>)"
             R"(<prop tag="1012" value="5"/><prop tag="1038"/></fiscprops></data></document>)",
         .onMistyped = succeeds()},
    };
    // Corrections go to the format 1.2 service whatever the setting says.
    for (const auto& [format105, suffix] : dialects) {
        methods.push_back(
            {.label = std::string("ProcessCorrectionCheck") + suffix,
             .format105 = format105,
             .call = receiptCall("ProcessCorrectionCheck", fixture("correction_sale.xml")),
             .out = 3,
             .verb = "POST",
             .path = "/api012/v1/correction.json",
             .noAnswer = fails(2, "ProcessCheckCorrection HTTP error"),
             .acts = true,
             .good = receipt12,
             .echoes = true,
             .unreadable = fails(3, " ProcessCheckCorrection JSON: ", true),
             .other = kXmlDocument,
             .onOther = fails(3, " ProcessCheckCorrection JSON: ", true),
             .mistyped = mistyped12,
             .onMistyped = fails(3, " ProcessCheckCorrection JSON: ", true)});
    }
    return methods;
}

std::vector<Method> printingMethods() {
    const std::string done12 = R"({"result":0,"message":"@"})";
    const std::vector<std::pair<bool, const char*>> dialects = {{false, " 1.2"},
                                                                {true, " (1.05 setting)"}};
    const Call cashIn = [](AddIn& a) {
        return a.call("CashInOutcome", {Arg::text("1"), Arg::text(kCashier), Arg::real(1000)});
    };
    const Call xReport = plainCall("PrintXReport", {"1"}, true);
    const Call printText = plainCall("PrintTextDocument", {"1", kTextDocument}, false);

    std::vector<Method> methods = {
        // Printing a text or a report twice costs paper, nothing else: no remark.
        {.label = "PrintTextDocument 1.2",
         .call = printText,
         .verb = "POST",
         .path = "/api012/v1/print/filename.bb",
         .noAnswer = fails(2, "PrintTextDocument HTTP error"),
         .good = done12,
         .unreadable = fails(3, " PrintTextDocument JSON: "),
         .other = kXmlDocument,
         .onOther = fails(3, " PrintTextDocument JSON: "),
         .mistyped = R"({"result":"0","message":5})",
         .onMistyped = fails(3, " PrintTextDocument JSON: ")},
        {.label = "PrintTextDocument 1.05",
         .format105 = true,
         .call = printText,
         .verb = "POST",
         .path = "/printrichtext.xml",
         .noAnswer = fails(2, "PrintTextDocument HTTP error"),
         .good = "<document><sessionId>@</sessionId></document>",
         .unreadable = fails(3, "PrintTextDocument XML parse error: "),
         .other = kJsonDocument,
         .onOther = fails(3, "PrintTextDocument XML parse error: "),
         // A result that is no number is no success: the description stands,
         // and the code of the earlier failure with it.
         .mistyped = "<document><result>many</result><message><resultDescription>Нет бумаги"
                     "</resultDescription></message></document>",
         .onMistyped = failsKeepingCode("Нет бумаги")},
        {.label = "CashInOutcome 1.2",
         .call = cashIn,
         .path = "/api012/v1/introduction.json",
         .noAnswer = fails(2, "CashInOutcome HTTP error"),
         .acts = true,
         .good = done12,
         .unreadable = fails(3, " CashInOutcome JSON: ", true),
         .other = kXmlDocument,
         .onOther = fails(3, " CashInOutcome JSON: ", true),
         .mistyped = R"({"result":"0"})",
         .onMistyped = fails(3, " CashInOutcome JSON: ", true)},
        {.label = "CashInOutcome 1.05",
         .format105 = true,
         .call = cashIn,
         .path = "/introduction.json",
         .noAnswer = fails(2, "CashInOutcome HTTP error"),
         .acts = true,
         .good = done12,
         .unreadable = fails(3, " CashInOutcome JSON: ", true),
         // The format 1.2 service answers the same way.
         .other = kJsonDocument,
         .onOther = succeeds(),
         .mistyped = R"({"result":"0"})",
         .onMistyped = fails(3, " CashInOutcome JSON: ", true)},
        // Only the register's word that it printed makes the X report printed.
        {.label = "PrintXReport 1.2",
         .call = xReport,
         .path = "/api012/v1/xreport.json",
         .noAnswer = fails(2, "PrintXReport HTTP error"),
         .good = done12,
         .unreadable = fails(3, " PrintXReport JSON: "),
         .other = kXmlDocument,
         .onOther = fails(3, " PrintXReport JSON: "),
         .mistyped = R"({"result":"0"})",
         .onMistyped = fails(3, " PrintXReport JSON: ")},
        {.label = "PrintXReport 1.05",
         .format105 = true,
         .call = xReport,
         .path = "/xreport.xml",
         .noAnswer = fails(2, "PrintXReport HTTP error"),
         .good = "<document><data><fiscprops><prop tag=\"1\" value=\"@\"/></fiscprops></data>"
                 "</document>",
         .unreadable = fails(3, "PrintXReport: "),
         .other = kJsonDocument,
         .onOther = fails(3, "PrintXReport: "),
         .mistyped = "<document><result>x</result><message><resultDescription>Смена закрыта"
                     "</resultDescription></message></document>",
         .onMistyped = failsKeepingCode("Смена закрыта")},
    };
    // One service for both settings.
    for (const auto& [format105, suffix] : dialects) {
        methods.push_back({.label = std::string("PrintCheckCopy") + suffix,
                           .format105 = format105,
                           .call = plainCall("PrintCheckCopy", {"1", "15"}, false),
                           .path = "/api012/v1/doccopy.json",
                           .noAnswer = fails(2, "PrintCheckCopy HTTP error"),
                           .good = done12,
                           .unreadable = fails(3, " PrintCheckCopy JSON: "),
                           .other = kXmlDocument,
                           .onOther = fails(3, " PrintCheckCopy JSON: "),
                           .mistyped = R"({"result":"0"})",
                           .onMistyped = fails(3, " PrintCheckCopy JSON: ")});
        // The settlement report is a fiscal document of its own.
        methods.push_back(
            {.label = std::string("ReportCurrentStatusOfSettlements") + suffix,
             .format105 = format105,
             .call = plainCall("ReportCurrentStatusOfSettlements", {"1", ""}, true),
             .out = 2,
             .path = "/api012/v1/calcreport.json",
             .noAnswer = fails(2, "ReportCurrentStatusOfSettlements HTTP error"),
             .acts = true,
             .good = R"({"result":0,"document":{"cycle":5,"dt":"2024-03-05T10:20:30Z",)"
                     R"("notSendedDocs":0,"message":"@"}})",
             .unreadable = fails(3, " ReportCurrentStatusOfSettlements JSON: ", true),
             .other = kXmlDocument,
             .onOther = fails(3, " ReportCurrentStatusOfSettlements JSON: ", true),
             .mistyped = R"({"result":"0","document":{"cycle":"5"}})",
             .onMistyped = fails(3, " ReportCurrentStatusOfSettlements JSON: ", true)});
    }
    return methods;
}

std::vector<Method> markingAndStorageMethods() {
    const Outcome sessionDone = succeeds();
    std::vector<Method> methods = {
        // The check session is only touched: any answer will do.
        {.label = "OpenSessionRegistrationKM",
         .call = plainCall("OpenSessionRegistrationKM", {"1"}, false),
         .path = "/api012/v1/startlabelschecksession.json",
         .noAnswer = fails(2, "OpenSessionRegistrationKM HTTP error"),
         .good = R"({"result":0,"message":"@"})",
         .unreadable = sessionDone,
         .other = kXmlDocument,
         .onOther = sessionDone,
         .mistyped = R"({"result":"x"})",
         .onMistyped = sessionDone},
        {.label = "CloseSessionRegistrationKM",
         .call = plainCall("CloseSessionRegistrationKM", {"1"}, false),
         .path = "/api012/v1/startlabelschecksession.json",
         .noAnswer = fails(2, "CloseSessionRegistrationKM HTTP error"),
         .good = R"({"result":0,"message":"@"})",
         .unreadable = sessionDone,
         .other = kXmlDocument,
         .onOther = sessionDone,
         .mistyped = R"({"result":"x"})",
         .onMistyped = sessionDone},
        // A code is checked again as a matter of course: no remark.
        {.label = "RequestKM",
         .call =
             [](AddIn& a) {
                 return a.call("RequestKM", {Arg::text("1"), Arg::text(kRequestKM), Arg::out()});
             },
         .out = 2,
         .verb = "POST",
         .path = "/api012/v1/labelcheck.json",
         .noAnswer = fails(2, "RequestKM HTTP error"),
         .good = R"({"result":0,"document":{"rawLabel":"@","reqCode2105":1,"st2109":2}})",
         .unreadable = fails(3, " RequestKM JSON: "),
         .other = kXmlDocument,
         .onOther = fails(3, " RequestKM JSON: "),
         .mistyped = R"({"result":"0","document":{"rawLabel":5,"reqCode2105":"1"}})",
         .onMistyped = failsKeepingCode("Код ошибки -1 ")},
    };
    struct Storage {
        const char* label;
        bool format105;
        std::int32_t type;
        const char* path;
        const char* name;
    };
    const Storage storage[] = {
        {"OperationFN registration 1.2", false, 1, "/api012/v1/registrate.json", "FNRegistrate"},
        {"OperationFN change 1.2", false, 2, "/api012/v1/registrate.json", "FNRegistrate"},
        {"OperationFN closing 1.2", false, 3, "/api012/v1/fsclose.json", "CloseFS"},
        {"OperationFN registration 1.05", true, 1, "/fiscalize.json", "FNRegistrate"},
        {"OperationFN change 1.05", true, 2, "/fiscalize.json", "FNRegistrate"},
        {"OperationFN closing 1.05", true, 3, "/closefs.json", "CloseFS"},
    };
    for (const Storage& s : storage) {
        const std::string jsonError = std::string(" ") + s.name + " JSON: ";
        methods.push_back({.label = s.label,
                           .format105 = s.format105,
                           .call = operationFN(s.type),
                           .verb = "POST",
                           .path = s.path,
                           .noAnswer = fails(2, std::string(s.name) + " HTTP error"),
                           .acts = true,
                           .good = R"({"result":0,"message":"@"})",
                           .unreadable = fails(3, jsonError, true),
                           .other = s.format105 ? kJsonDocument : kXmlDocument,
                           .onOther = s.format105 ? succeeds() : fails(3, jsonError, true),
                           // A result that is no integer says neither.
                           .mistyped = R"({"result":"31","message":5})",
                           .onMistyped = fails(3, jsonError, true)});
    }
    return methods;
}

std::vector<Method> everyMethod() {
    std::vector<Method> all;
    for (auto group :
         {statusMethods, shiftMethods, receiptMethods, printingMethods, markingAndStorageMethods}) {
        for (Method& m : group()) {
            all.push_back(std::move(m));
        }
    }
    return all;
}

// ---- The faults -----------------------------------------------------------------

enum class Fault {
    GoodAnswer,
    NoConnection,
    DroppedBeforeAnswer,
    DroppedInsideAnswer,
    Status401,
    Status404,
    Status500,
    Status202,
    Empty200,
    Truncated,
    BeyondLimit,
    NotUtf8,
    OtherDialect,
    Mistyped,
};

struct FaultCase {
    const char* label;
    Fault fault;
    // The worker's line for it (the start of the entry), whatever debugOutput says.
    const char* logLine;
};

const FaultCase kFaults[] = {
    {"a good answer", Fault::GoodAnswer, "200 ok body= "},
    {"connection refused", Fault::NoConnection,
     "res is false. error description = Couldn't connect to server"},
    {"connection dropped before the answer", Fault::DroppedBeforeAnswer,
     "res is false. error description = Server returned nothing (no headers, no data)"},
    {"connection dropped inside the answer", Fault::DroppedInsideAnswer,
     "res is false. error description = Transferred a partial file"},
    {"status 401", Fault::Status401, "401 err=No error"},
    {"status 404", Fault::Status404, "404 err=No error"},
    {"status 500", Fault::Status500, "500 err=No error"},
    // Taken, but without the answer that says what became of it.
    {"status 202", Fault::Status202, "202 err=No error"},
    {"an empty 200", Fault::Empty200, "200 ok body= "},
    {"a truncated answer", Fault::Truncated, "200 ok body= "},
    {"a body beyond the limit", Fault::BeyondLimit,
     "res is false. error description = Maximum file size exceeded"},
    {"bytes that are no UTF-8", Fault::NotUtf8, "200 ok body= "},
    {"an answer of the other dialect", Fault::OtherDialect, "200 ok body= "},
    {"members of the wrong types", Fault::Mistyped, "200 ok body= "},
};

Outcome expected(const Method& m, Fault fault) {
    Outcome lost = m.noAnswer;
    lost.remark = m.acts;
    switch (fault) {
        case Fault::GoodAnswer:
        case Fault::NotUtf8:
            return succeeds();
        case Fault::NoConnection:
            return m.noConnection.value_or(m.noAnswer);
        case Fault::Status401:
        case Fault::Status404:
            return m.noAnswer;
        case Fault::Status500:
        case Fault::Status202:
        case Fault::DroppedBeforeAnswer:
        case Fault::DroppedInsideAnswer:
        case Fault::Empty200:
        case Fault::BeyondLimit:
            return lost;
        case Fault::Truncated:
            return m.unreadable;
        case Fault::OtherDialect:
            return m.onOther;
        case Fault::Mistyped:
            return m.onMistyped;
    }
    return {};
}

void script(FakeRegister& reg, const Method& m, Fault fault) {
    for (const Answer& a : m.before) {
        reg.on(a.verb, a.path).reply(200, a.body);
    }
    FakeRegister::Script on = reg.on(m.verb, m.path);
    const std::string good = withText(m.good, "Касса 1");
    switch (fault) {
        case Fault::GoodAnswer:
            on.reply(200, good);
            break;
        case Fault::NoConnection:
            break;
        case Fault::DroppedBeforeAnswer:
            on.drop();
            break;
        case Fault::DroppedInsideAnswer:
            on.raw("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                   std::to_string(good.size()) + "\r\n\r\n" + good.substr(0, good.size() / 2));
            break;
        case Fault::Status401:
            on.reply(401, "Unauthorized");
            break;
        case Fault::Status404:
            on.reply(404, "");
            break;
        case Fault::Status500:
            on.reply(500, good);
            break;
        case Fault::Status202:
            on.reply(202, good);
            break;
        case Fault::Empty200:
            on.reply(200, "");
            break;
        case Fault::Truncated:
            on.reply(200, good.substr(0, good.size() / 2));
            break;
        case Fault::BeyondLimit:
            on.reply(200, std::string(kBodyLimit + 1, ' '));
            break;
        case Fault::NotUtf8:
            // An XML answer that names no encoding and is no UTF-8 is read as
            // windows-1251; one that says it is UTF-8 is not.
            on.reply(200, (m.good.front() == '<' ? kUtf8Declaration : "") +
                              withText(m.good, "Касса\xFF\xFE\xC3("));
            break;
        case Fault::OtherDialect:
            on.reply(200, m.other);
            break;
        case Fault::Mistyped:
            on.reply(200, m.mistyped);
            break;
    }
}

class EveryMethod : public velto::test::RegisterTest,
                    public ::testing::WithParamInterface<Method> {};

TEST_P(EveryMethod, EndsAsDocumentedUnderEveryFault) {
    const Method& m = GetParam();
    ClosedPort closed;
    use105(m.format105);

    for (const FaultCase& f : kFaults) {
        SCOPED_TRACE(m.label + ", " + f.label);
        reg.clearScripts();
        reg.clearRequests();
        ASSERT_FALSE(addin().call("Delay", {Arg::integer(1)}).retBool());
        ASSERT_EQ(addin().lastError().code, kEarlierCode);
        if (f.fault == Fault::NoConnection) {
            ASSERT_TRUE(addin().setParameter("BasicURL", closed.baseUrl()));
        }
        script(reg, m, f.fault);
        const std::size_t logBefore = logMessages().size();

        const CallResult r = m.call(addin());
        ASSERT_TRUE(r.ok);
        ASSERT_TRUE(addin().setParameter("BasicURL", reg.baseUrl()));
        const Outcome want = expected(m, f.fault);

        EXPECT_EQ(r.retBool(), want.result);
        const auto error = addin().lastError();
        if (want.result) {
            EXPECT_EQ(error.code, kEarlierCode) << error.text;
        } else {
            EXPECT_EQ(error.code, want.code.value_or(kEarlierCode)) << error.text;
            EXPECT_EQ(error.text.substr(0, want.text.size()), want.text) << error.text;
            const bool remarked = velto::test::endsWithMayHaveActed(error.text);
            EXPECT_EQ(remarked, want.remark) << error.text;
        }
        if (m.out >= 0) {
            const auto slot = static_cast<std::size_t>(m.out);
            if (want.result) {
                EXPECT_EQ(r.type(slot), VTYPE_PWSTR);
                if (f.fault == Fault::NotUtf8 && m.echoes) {
                    EXPECT_NE(r.text(slot).find("Касса\xEF\xBF\xBD"), std::string::npos)
                        << r.text(slot);
                }
            } else {
                EXPECT_EQ(r.type(slot), VTYPE_EMPTY) << r.text(slot);
            }
        }

        // The exchange is in the log: the request, then how it ended; the log
        // holds only UTF-8 whatever the register sent.
        std::vector<std::string> lines = logMessages();
        lines.erase(lines.begin(), lines.begin() + static_cast<long>(logBefore));
        // Without a connection the first request is the one that fails.
        const std::string path =
            f.fault == Fault::NoConnection && !m.before.empty() ? m.before.front().path : m.path;
        const auto entry = std::find_if(lines.begin(), lines.end(), [&path](const std::string& l) {
            return l.rfind("httpworker ", 0) == 0 && l.find(path) != std::string::npos;
        });
        EXPECT_NE(entry, lines.end()) << "no request to " << path << " in the log";
        EXPECT_TRUE(std::any_of(entry, lines.end(), [&f](const std::string& l) {
            return l.find(f.logLine) != std::string::npos;
        })) << f.logLine;
        for (const std::string& line : lines) {
            EXPECT_TRUE(isValidUtf8(line)) << line;
        }
    }
}

std::string testName(const ::testing::TestParamInfo<Method>& info) {
    std::string name;
    for (const char c : info.param.label) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        name.push_back(plain ? c : '_');
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryMethod, ::testing::ValuesIn(everyMethod()), testName);

}  // namespace
