// The register's answer, read one way per dialect by every method whose
// request makes the register act. Format 1.2: "result" present and the integer
// 0 is done, another integer a refusal in the register's words, a "result"
// that is no such integer an answer that says neither (false, and where the
// register may have acted, the remark). An object without "result" is done for
// the methods that never read more of it (shift closing, X report, the fiscal
// storage, the settlement report) and a failure reported as result -1 for the
// others. Format 1.05: a result other than 0 refuses whatever else the answer
// holds; a refusal without a code keeps the earlier one; the answer is read in
// the encoding its XML declares. Only a 200 carries an answer. The register's
// texts reach the host without control characters.
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

// The code Delay leaves; a refusal that replaces only the text keeps it.
constexpr std::int32_t kEarlierCode = -99;

const std::string kCashier =
    R"(<InputParameters><Parameters CashierName="Иванов И.И." CashierINN="771234567890"/>)"
    R"(</InputParameters>)";
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kParametersFiscal =
    R"(<ParametersFiscal KKTNumber="0000000001012345" INN="7701234567" TaxationSystems="0"/>)";
const std::string kTextDocument =
    R"(<Document><Positions><TextString Text="Спасибо"/></Positions></Document>)";

enum class Ends { Done, Refused, NoResult, Unreadable, Lost };

struct Method {
    const char* label;
    bool format105;
    std::function<CallResult(AddIn&)> call;
    const char* verb;
    const char* path;
    const char* name;                         // in the texts of an unreadable answer
    const char* httpText;                     // the last error of a request without an answer
    bool acts;                                // the remark when the answer says neither
    std::optional<std::int32_t> refusalCode;  // nullopt: the earlier code stays
    std::vector<std::pair<const char*, std::string>> before = {};
    Ends withoutResult = Ends::NoResult;  // an answer without "result": done, or a failure
    const char* ownText = nullptr;        // the method's text in place of the register's words
};

std::function<CallResult(AddIn&)> calling(const char* method, std::vector<Arg> args) {
    return [method, args](AddIn& a) { return a.callWith(method, args); };
}

std::vector<Method> jsonMethods() {
    const Arg device = Arg::text("1");
    const auto shift = std::vector<Arg>{device, Arg::text(kCashier), Arg::out()};
    const auto receipt = [&](const char* name) {
        return std::vector<Arg>{device, Arg::boolean(false), Arg::text(fixture(name)), Arg::out()};
    };
    return {
        {"ProcessCheck 1.2", false, calling("ProcessCheck", receipt("sale_cash_card.xml")), "POST",
         "/api012/v1/receipt.json", "ProcessCheck", "ProcessCheck HTTP error", true, std::nullopt},
        {"ProcessCorrectionCheck", false,
         calling("ProcessCorrectionCheck", receipt("correction_sale.xml")), "POST",
         "/api012/v1/correction.json", "ProcessCheckCorrection",
         "ProcessCheckCorrection HTTP error", true, std::nullopt},
        {"OpenShift 1.2",
         false,
         calling("OpenShift", shift),
         "POST",
         "/api012/v1/cycleopen.json",
         "OpenShift",
         "OpenShift empty answer  HTTP error",
         true,
         3,
         {},
         Ends::NoResult,
         " OpenShift JSON: "},
        {"CloseShift 1.2",
         false,
         calling("CloseShift", shift),
         "POST",
         "/api012/v1/cycleclose.json",
         "CloseShift",
         "CloseShift HTTP error",
         true,
         3,
         {},
         Ends::Done},
        {"CashInOutcome 1.2", false,
         calling("CashInOutcome", {device, Arg::text(kCashier), Arg::real(-10)}), "GET",
         "/api012/v1/payout.json", "CashInOutcome", "CashInOutcome HTTP error", true, std::nullopt},
        {"CashInOutcome 1.05", true,
         calling("CashInOutcome", {device, Arg::text(kCashier), Arg::real(10)}), "GET",
         "/introduction.json", "CashInOutcome", "CashInOutcome HTTP error", true, std::nullopt},
        {"ReportCurrentStatusOfSettlements",
         false,
         calling("ReportCurrentStatusOfSettlements", shift),
         "GET",
         "/api012/v1/calcreport.json",
         "ReportCurrentStatusOfSettlements",
         "ReportCurrentStatusOfSettlements HTTP error",
         true,
         std::nullopt,
         {},
         Ends::Done},
        {"OperationFN registration 1.2",
         false,
         calling("OperationFN", {device, Arg::integer(1), Arg::text(kParametersFiscal)}),
         "POST",
         "/api012/v1/registrate.json",
         "FNRegistrate",
         "FNRegistrate HTTP error",
         true,
         std::nullopt,
         {},
         Ends::Done},
        {"OperationFN closing 1.2",
         false,
         calling("OperationFN", {device, Arg::integer(3), Arg::text("")}),
         "POST",
         "/api012/v1/fsclose.json",
         "CloseFS",
         "CloseFS HTTP error",
         true,
         std::nullopt,
         {},
         Ends::Done},
        {"OperationFN registration 1.05",
         true,
         calling("OperationFN", {device, Arg::integer(2), Arg::text(kParametersFiscal)}),
         "POST",
         "/fiscalize.json",
         "FNRegistrate",
         "FNRegistrate HTTP error",
         true,
         std::nullopt,
         {},
         Ends::Done},
        {"OperationFN closing 1.05",
         true,
         calling("OperationFN", {device, Arg::integer(3), Arg::text("")}),
         "POST",
         "/closefs.json",
         "CloseFS",
         "CloseFS HTTP error",
         true,
         std::nullopt,
         {},
         Ends::Done},
        // Printing again costs paper, nothing else: no remark.
        {"PrintXReport 1.2",
         false,
         calling("PrintXReport", {device, Arg::out()}),
         "GET",
         "/api012/v1/xreport.json",
         "PrintXReport",
         "PrintXReport HTTP error",
         false,
         std::nullopt,
         {},
         Ends::Done},
        {"PrintCheckCopy", false, calling("PrintCheckCopy", {device, Arg::text("15")}), "GET",
         "/api012/v1/doccopy.json", "PrintCheckCopy", "PrintCheckCopy HTTP error", false,
         std::nullopt},
        {"PrintTextDocument 1.2", false,
         calling("PrintTextDocument", {device, Arg::text(kTextDocument)}), "POST",
         "/api012/v1/print/filename.bb", "PrintTextDocument", "PrintTextDocument HTTP error", false,
         std::nullopt},
    };
}

const std::string kShiftData105 =
    R"(<data><docNumber>7</docNumber><fiscprops><prop tag="1" value="1"/>)"
    R"(<prop tag="1038" value="5"/><prop tag="1012" value="05 Mar 2024 10:20:30 +0300"/>)"
    R"(</fiscprops></data>)";

std::vector<Method> xmlMethods() {
    const Arg device = Arg::text("1");
    const auto shift = std::vector<Arg>{device, Arg::text(kCashier), Arg::out()};
    const std::string xreport = "<document>" + kShiftData105 + "</document>";
    return {
        {"OpenShift 1.05", true, calling("OpenShift", shift), "POST", "/cycleopen.xml", "OpenShift",
         "OpenShift HTTP error", true, 5},
        {"CloseShift 1.05",
         true,
         calling("CloseShift", shift),
         "POST",
         "/cycleclose.xml",
         "CloseShift",
         "CloseShift HTTP error",
         true,
         5,
         {{"/xreport.xml", xreport},
          {"/cashboxstatus.xml", "<cashboxStatus><cash>100</cash></cashboxStatus>"}}},
        {"ProcessCheck 1.05", true,
         calling("ProcessCheck", {device, Arg::boolean(false),
                                  Arg::text(fixture("v105_sale_cash_card.xml")), Arg::out()}),
         "POST", "/fiscalcheck.xml", "ProcessCheck", "ProcessCheck HTTP error", true, 5},
        {"PrintXReport 1.05", true, calling("PrintXReport", {device, Arg::out()}), "GET",
         "/xreport.xml", "PrintXReport", "PrintXReport HTTP error", false, 5},
        {"PrintTextDocument 1.05", true,
         calling("PrintTextDocument", {device, Arg::text(kTextDocument)}), "POST",
         "/printrichtext.xml", "PrintTextDocument", "PrintTextDocument HTTP error", false, 5},
    };
}

struct AnswerCase {
    const char* label;
    int status;
    std::string body;
    Ends ends;
    std::string text = {};                  // refused: the text the register's words make
    std::optional<std::int32_t> code = {};  // refused: in place of the method's code
};

std::vector<AnswerCase> jsonAnswers() {
    const std::string unreadable = "unreadable";
    return {
        {"result 0", 200, R"({"result":0,"message":""})", Ends::Done},
        {"result 5 with a control character in its text", 200,
         R"({"result":5,"message":"Смена\u0001 закрыта\u007f"})", Ends::Refused,
         "Смена\xEF\xBF\xBD закрыта\xEF\xBF\xBD"},
        {"result 5 without a text", 200, R"({"result":5,"document":{}})", Ends::Refused, ""},
        {"result as text", 200, R"({"result":"5","message":"x"})", Ends::Unreadable},
        {"result as text 0", 200, R"({"result":"0"})", Ends::Unreadable},
        {"result null", 200, R"({"result":null})", Ends::Unreadable},
        {"result in an array", 200, R"({"result":[1]})", Ends::Unreadable},
        {"result false", 200, R"({"result":false})", Ends::Unreadable},
        {"result a fraction", 200, R"({"result":0.9})", Ends::Unreadable},
        {"result 0.0", 200, R"({"result":0.0})", Ends::Unreadable},
        {"result 2^32", 200, R"({"result":4294967296})", Ends::Unreadable},
        {"result absent", 200, R"({"message":"ok","document":{"cycle":5}})", Ends::NoResult,
         "Код ошибки -1 ok"},
        {"an object with nothing", 200, "{}", Ends::NoResult, "Код ошибки -1 "},
        {"an empty array", 200, "[]", Ends::Unreadable},
        {"not JSON", 200, "<html>ok</html>", Ends::Unreadable},
        {"status 201", 201, R"({"result":0})", Ends::Lost},
        {"status 202", 202, R"({"result":0})", Ends::Lost},
        {"status 204", 204, "", Ends::Lost},
    };
}

std::string windows1251(const std::string& declaration, const char* refusal) {
    // "Смена закрыта" in windows-1251.
    return declaration + "<document><result>" + refusal +
           "</result><message><resultDescription>\xD1\xEC\xE5\xED\xE0 \xE7\xE0\xEA\xF0\xFB\xF2"
           "\xE0</resultDescription></message></document>";
}

std::vector<AnswerCase> xmlAnswers() {
    return {
        {"result 0 and data", 200, "<document><result>0</result>@</document>", Ends::Done},
        {"data without a result", 200, "<document>@</document>", Ends::Done},
        {"data in windows-1251", 200,
         "<?xml version=\"1.0\" encoding=\"windows-1251\"?><document>@</document>", Ends::Done},
        {"result 5 beside data", 200, "<document><result>5</result>@</document>", Ends::Refused,
         "Код ошибки 5"},
        {"result 5 described in windows-1251", 200,
         windows1251("<?xml version=\"1.0\" encoding=\"Windows-1251\"?>", "5"), Ends::Refused,
         "Смена закрыта"},
        {"result 5 described with control characters", 200,
         "<document><result> 5 </result><message><resultDescription>Нет&#x1;бумаги\x7F"
         "</resultDescription></message></document>",
         Ends::Refused,
         "Нет\xEF\xBF\xBD"
         "бумаги\xEF\xBF\xBD"},
        {"a description without a result", 200,
         "<document><message><resultDescription>Смена закрыта</resultDescription></message>"
         "</document>",
         Ends::Refused, "Смена закрыта", kEarlierCode},
        {"a described result that is no number", 200,
         "<document><result>many</result><message><resultDescription>Смена закрыта"
         "</resultDescription></message></document>",
         Ends::Refused, "Смена закрыта", kEarlierCode},
        {"a result that is no number", 200, "<document><result>many</result>@</document>",
         Ends::Unreadable},
        {"a description and data without a result", 200,
         "<document><message><resultDescription>?</resultDescription></message>@</document>",
         Ends::Unreadable},
        {"an encoding the driver does not read", 200,
         windows1251("<?xml version=\"1.0\" encoding=\"koi8-r\"?>", "5"), Ends::Unreadable},
        {"no document", 200, "<answer/>", Ends::Unreadable},
        {"status 202", 202, "<document><result>0</result>@</document>", Ends::Lost},
    };
}

std::string withData(const std::string& body) {
    std::string out;
    for (const char c : body) {
        if (c == '@') {
            out += kShiftData105;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

class RegisterAnswers : public velto::test::RegisterTest {
  protected:
    void runAll(const std::vector<Method>& methods, const std::vector<AnswerCase>& answers) {
        for (const Method& m : methods) {
            use105(m.format105);
            for (const AnswerCase& a : answers) {
                SCOPED_TRACE(std::string(m.label) + ", " + a.label);
                run(m, a);
            }
        }
    }

    void run(const Method& m, const AnswerCase& a) {
        reg.clearScripts();
        for (const auto& [path, body] : m.before) {
            reg.on("GET", path).reply(200, body);
        }
        reg.on(m.verb, m.path).reply(a.status, withData(a.body));
        ASSERT_FALSE(addin().call("Delay", {Arg::integer(1)}).retBool());

        const CallResult r = m.call(addin());
        ASSERT_TRUE(r.ok);
        const auto error = addin().lastError();
        const bool remarked = velto::test::endsWithMayHaveActed(error.text);
        const std::string expectedText = m.ownText != nullptr ? m.ownText : a.text;
        switch (a.ends == Ends::NoResult ? m.withoutResult : a.ends) {
            case Ends::Done:
                EXPECT_TRUE(r.retBool()) << error.text;
                EXPECT_EQ(error.code, kEarlierCode);
                return;
            case Ends::Refused:
                EXPECT_FALSE(r.retBool());
                EXPECT_EQ(error.code, a.code.value_or(m.refusalCode.value_or(kEarlierCode)))
                    << error.text;
                if (m.ownText != nullptr) {
                    EXPECT_EQ(error.text, expectedText);
                } else {
                    EXPECT_NE(error.text.find(expectedText), std::string::npos) << error.text;
                }
                EXPECT_FALSE(remarked) << error.text;
                return;
            case Ends::NoResult:
                // A failure in the words of a refusal of code -1, which the register
                // did not state: where it may have acted, the remark follows.
                EXPECT_FALSE(r.retBool());
                EXPECT_EQ(error.code, m.refusalCode.value_or(kEarlierCode)) << error.text;
                EXPECT_EQ(error.text.rfind(expectedText, 0), 0u) << error.text;
                EXPECT_EQ(remarked, m.acts) << error.text;
                return;
            case Ends::Unreadable:
                EXPECT_FALSE(r.retBool());
                if (std::string(m.label) == "OpenShift 1.05" && a.body == "<answer/>") {
                    // An opening answered without a document has a code of its own.
                    EXPECT_EQ(error.code, 1) << error.text;
                } else {
                    EXPECT_EQ(error.code, 3) << error.text;
                    EXPECT_NE(error.text.find(m.name), std::string::npos) << error.text;
                }
                EXPECT_EQ(remarked, m.acts) << error.text;
                return;
            case Ends::Lost:
                EXPECT_FALSE(r.retBool());
                EXPECT_EQ(error.code, 2) << error.text;
                EXPECT_EQ(error.text.rfind(m.httpText, 0), 0u) << error.text;
                EXPECT_EQ(remarked, m.acts) << error.text;
                return;
        }
    }
};

TEST_F(RegisterAnswers, JsonAnswersAreReadOneWayByEveryMethodThatMakesTheRegisterAct) {
    runAll(jsonMethods(), jsonAnswers());
}

TEST_F(RegisterAnswers, XmlAnswersAreReadOneWayByEveryMethodThatMakesTheRegisterAct) {
    runAll(xmlMethods(), xmlAnswers());
}

TEST_F(RegisterAnswers, AReceiptInWindows1251ReachesTheHostDecoded) {
    use105(true);
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"windows-1251\"?><document><data><fiscprops>"
        "<prop tag=\"1\" value=\"1\"/><prop tag=\"1060\" value=\"\xED\xE0\xEB\xEE\xE3.ru\"/>"
        "</fiscprops></data></document>";
    reg.on("POST", "/fiscalcheck.xml").reply(200, answer);
    const std::string package = fixture("v105_sale_cash_card.xml");
    const CallResult r = addin().call(
        "ProcessCheck", {Arg::text("1"), Arg::boolean(false), Arg::text(package), Arg::out()});
    ASSERT_TRUE(r.retBool()) << addin().lastError().text;
    EXPECT_NE(r.text(3).find("AddressSiteInspections=\"налог.ru\""), std::string::npos)
        << r.text(3);
}

}  // namespace
