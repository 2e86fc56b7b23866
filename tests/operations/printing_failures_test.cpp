// Every way PrintXReport, CashInOutcome, PrintCheckCopy, PrintTextDocument and
// ReportCurrentStatusOfSettlements can fail once the request is out: the last
// error they leave, a false result, the settlement report's output left alone.
// And the X-report answers that are no refusal.
#include <functional>

#include "printing_fixture.h"

using namespace velto;

namespace operations_test {
namespace {

using Call = std::function<CallResult(PrintingTest&)>;

struct FailureCase {
    const char* name;
    bool format105;
    Call call;
    const char* path;
    int status;
    std::string answer;
    bool keepsCode;  // a refusal replaces only the text
    std::int32_t code;
    std::string text;
    bool textIsPrefix = false;      // the rest is a library's own description
    const char* logLine = nullptr;  // an entry written whatever debugOutput says
};

constexpr const char* kXReport12 = "/api012/v1/xreport.json";
constexpr const char* kXReport105 = "/xreport.xml";
constexpr const char* kCopy = "/api012/v1/doccopy.json";
constexpr const char* kText12 = "/api012/v1/print/filename.bb";
constexpr const char* kText105 = "/printrichtext.xml";
constexpr const char* kReport = "/api012/v1/calcreport.json";

const std::string kRefusal105 =
    "<document><result>45</result><message><resultDescription>Смена закрыта"
    "</resultDescription></message></document>";

Call byXReport() {
    return [](PrintingTest& t) { return t.xReport(); };
}
Call byCashIn() {
    return [](PrintingTest& t) { return t.cash(Arg::real(1000)); };
}
Call byCopy() {
    return [](PrintingTest& t) { return t.checkCopy("999"); };
}
Call byText() {
    return [](PrintingTest& t) { return t.printText(kMarkupDocument); };
}
Call byReport() {
    return [](PrintingTest& t) { return t.settlements(); };
}

class PrintingFailureTest : public PrintingTest {
  protected:
    void expectFailures(const std::vector<FailureCase>& cases) {
        for (const FailureCase& c : cases) {
            SCOPED_TRACE(c.name);
            prepareEarlierFailure();
            use105(c.format105);
            reg.on("GET", c.path).reply(c.status, c.answer);
            reg.on("POST", c.path).reply(c.status, c.answer);

            const CallResult r = c.call(*this);
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            // The settlement report's output parameter (the cash amount sits there too).
            if (r.params.size() == 3 && r.params[2].vt != VTYPE_R8) {
                EXPECT_EQ(r.type(2), VTYPE_EMPTY) << r.text(2);
            }
            const auto error = addin().lastError();
            EXPECT_EQ(error.code, c.keepsCode ? kEarlierCode : c.code);
            if (c.textIsPrefix) {
                EXPECT_EQ(error.text.rfind(c.text, 0), 0u) << error.text;
            } else {
                EXPECT_EQ(error.text, c.text);
            }
            EXPECT_EQ(reg.requestCount(), 1u);
            if (c.logLine != nullptr) {
                EXPECT_TRUE(logHas(c.logLine)) << c.logLine;
            }
        }
    }
};

TEST_F(PrintingFailureTest, NoUsableAnswer) {
    expectFailures({
        {"X report 1.2, status 500", false, byXReport(), kXReport12, 500, "{}", false, 2,
         "PrintXReport HTTP error"},
        {"X report 1.05, empty body", true, byXReport(), kXReport105, 200, "", false, 2,
         "PrintXReport HTTP error"},
        {"cash, status 500", false, byCashIn(), "/api012/v1/introduction.json", 500, "{}", false, 2,
         velto::test::withMayHaveActedRemark("CashInOutcome HTTP error")},
        {"cash 1.05, not JSON", true, byCashIn(), "/introduction.json", 200, "<ok/>", false, 3,
         " CashInOutcome JSON: [json.exception.parse_error", true},
        {"check copy, empty body", false, byCopy(), kCopy, 200, "", false, 2,
         "PrintCheckCopy HTTP error"},
        {"check copy, not JSON", false, byCopy(), kCopy, 200, "copy printed", false, 3,
         " PrintCheckCopy JSON: [json.exception.parse_error", true},
        {"text 1.2, status 404", false, byText(), kText12, 404, "", false, 2,
         "PrintTextDocument HTTP error"},
        {"text 1.2, not JSON", false, byText(), kText12, 200, "{\"result\":0", false, 3,
         " PrintTextDocument JSON: [json.exception.parse_error", true},
        {"text 1.05, status 500", true, byText(), kText105, 500, "<document/>", false, 2,
         "PrintTextDocument HTTP error"},
        {"text 1.05, not XML", true, byText(), kText105, 200, "<document>", false, 3,
         "PrintTextDocument XML parse error: ", true},
        // Whether anything was printed is unknown: an earlier error would mislead.
        {"text 1.05, no document", true, byText(), kText105, 200, "<answer/>", false, 3,
         "PrintTextDocument: ответ кассы не содержит документа (document)"},
        // The report is a fiscal document: an empty 200 may follow one.
        {"settlements, empty body", false, byReport(), kReport, 200, "", false, 2,
         velto::test::withMayHaveActedRemark("ReportCurrentStatusOfSettlements HTTP error")},
        {"settlements 1.05, not JSON", true, byReport(), kReport, 200, "<report/>", false, 3,
         " ReportCurrentStatusOfSettlements JSON: [json.exception.parse_error", true},
    });
}

TEST_F(PrintingFailureTest, RegisterRefuses) {
    ASSERT_TRUE(addin().setParameter("debugOutput", false));
    expectFailures({
        {"X report 1.2", false, byXReport(), kXReport12, 200,
         R"({"result":3,"message":"Смена закрыта"})", true, 0, "Код ошибки 3 Смена закрыта"},
        {"X report 1.05: the register's code and text", true, byXReport(), kXReport105, 200,
         kRefusal105, false, 45, "Смена закрыта"},
        {"cash payout above the drawer", false,
         [](PrintingTest& t) { return t.cash(Arg::real(-5000)); }, "/api012/v1/payout.json", 200,
         R"({"result":10,"message":"Недостаточно наличных: 1000.00"})", true, 0,
         "Код ошибки 10 Недостаточно наличных: 1000.00"},
        // Without a result the register has not said the cash did not move: a
        // refusal of code -1 in words, and the remark.
        {"cash 1.05, no result", true, byCashIn(), "/introduction.json", 200, R"({"message":""})",
         true, 0, velto::test::withMayHaveActedRemark("Код ошибки -1 ")},
        // Nor has it said that it printed the copy (the X report counts such an
        // answer as printed).
        {"check copy, no result", false, byCopy(), kCopy, 200, R"({"message":"нет бумаги"})", true,
         0, "Код ошибки -1 нет бумаги"},
        {"X report 1.2, not JSON", false, byXReport(), kXReport12, 200, "X report printed", false,
         3, " PrintXReport JSON: [json.exception.parse_error", true},
        {"X report 1.05, a result without a description", true, byXReport(), kXReport105, 200,
         "<document><result>5</result></document>", false, 5, "Код ошибки 5"},
        {"X report 1.05, not XML", true, byXReport(), kXReport105, 200, "X report printed", false,
         3, "PrintXReport: ответ кассы не разобран как XML: ", true},
        {"check copy of an unknown document", true, byCopy(), kCopy, 200,
         R"({"result":4,"message":"Документ 999 не найден"})", true, 0,
         "Код ошибки 4 Документ 999 не найден"},
        {"text 1.2", false, byText(), kText12, 200, R"({"result":1,"message":"Нет бумаги"})", true,
         0, "Код ошибки 1 Нет бумаги", false,
         "methPrintTextDocumentv12 ошибка Код ошибки 1 Нет бумаги"},
        {"text 1.05", true, byText(), kText105, 200, kRefusal105, false, 45, "Смена закрыта"},
        // Not a report of zeros that the host would take for the register's figures.
        {"settlements", false, byReport(), kReport, 200,
         R"({"result":2,"message":"ФН не отвечает","document":{"cycle":0}})", true, 0,
         "Код ошибки 2 ФН не отвечает"},
    });
}

TEST_F(PrintingFailureTest, CashRefusalIsLogged) {
    reg.on("GET", "/api012/v1/payout.json")
        .reply(200, R"({"result":10,"message":"Недостаточно наличных"})");
    EXPECT_FALSE(cash(Arg::real(-1)).retBool());
    EXPECT_TRUE(logHas("methCashInOutcome ошибка код=10 Недостаточно наличных"));
}

// The register's word that it printed is all the X report reads of its answer.
TEST_F(PrintingFailureTest, XReportAnswersThatAreNoRefusal) {
    struct Case {
        const char* name;
        bool format105;
        std::string answer;
    };
    const Case cases[] = {
        {"1.2, done", false, R"({"result":0,"document":{"cycle":3}})"},
        {"1.05, report", true, "<document><data><fiscprops/></data></document>"},
        {"1.05, a description with result 0", true,
         "<document><result>0</result><message><resultDescription>Готово</resultDescription>"
         "</message></document>"},
    };
    prepareEarlierFailure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use105(c.format105);
        reg.on("GET", c.format105 ? kXReport105 : kXReport12).reply(200, c.answer);
        const CallResult r = xReport();
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());
        EXPECT_EQ(addin().lastError().text, kEarlierText);
    }
}

}  // namespace
}  // namespace operations_test
