// Every way GetCurrentStatus, OpenShift and CloseShift can fail: the last error
// they leave, a false result, the output parameter left alone, and which of the
// register's services were asked.
#include <filesystem>

#include "operations_fixture.h"

using namespace velto;

namespace operations_test {
namespace {

struct Script {
    const char* method;
    const char* path;
    int status;
    std::string body;
};

struct FailureCase {
    const char* name;
    const char* hostMethod;
    bool format105;
    std::vector<Script> scripts;
    std::int32_t code;
    std::string text;
    std::vector<std::string> sent;  // "METHOD path", queries left out
    const char* logLine = nullptr;  // an entry written whatever debugOutput says
    bool textIsPrefix = false;      // the rest is the JSON library's own description
};

// The last error of an earlier failure, to show which paths leave it alone.
constexpr std::int32_t kEarlierCode = 2;
constexpr const char* kEarlierText = "methGetCurrentStatus HTTP error";
constexpr const char* kEmptyDocument = "При открытии смены получен пустой документ";

// The register had the request: the shift may be open or closed all the same.
std::string mayHaveActed(const std::string& text) {
    return velto::test::withMayHaveActedRemark(text);
}

// A 1.05 answer without its fiscal data never leaves an earlier error behind.
std::string kNoDocument(const std::string& what) {
    return what + ": ответ кассы не содержит документа (document)";
}
std::string kNoData(const std::string& what) {
    return what + ": ответ кассы не содержит данных документа (data)";
}
std::string kNoFiscalProps(const std::string& what) {
    return what + ": ответ кассы не содержит фискальных реквизитов (fiscprops/prop)";
}

constexpr const char* kStatus12 = "/api012/v1/cashboxstatus.json";
constexpr const char* kOpen12 = "/api012/v1/cycleopen.json";
constexpr const char* kClose12 = "/api012/v1/cycleclose.json";
constexpr const char* kStatus105 = "/cashboxstatus.xml";
constexpr const char* kOpen105 = "/cycleopen.xml";
constexpr const char* kXReport = "/xreport.xml";
constexpr const char* kClose105 = "/cycleclose.xml";

const std::string kGoodAnswer105 =
    R"(<document><data><fiscprops><prop tag="1" value="1"/></fiscprops></data></document>)";
const std::string kNoData105 = "<document><result>0</result></document>";
const std::string kNoFiscprops105 = "<document><data><docNumber>5</docNumber></data></document>";
const std::string kNoProp105 =
    R"(<document><data><fiscprops><tlv tag="1038" value="5"/></fiscprops></data></document>)";
const std::string kRefusal105 =
    "<document><result>45</result><message><resultDescription>Смена уже открыта"
    "</resultDescription></message></document>";

// The X report and status that let the 1.05 close go on to the next request.
std::vector<Script> close105(std::vector<Script> scripts) {
    scripts.insert(scripts.begin(), {{"GET", kXReport, 200, kGoodAnswer105},
                                     {"GET", kStatus105, 200, "<cashboxStatus/>"}});
    return scripts;
}

class FailureTest : public OperationTest {
  protected:
    void expectFailures(const std::vector<FailureCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            prepareEarlierFailure();
            use105(c.format105);
            for (const auto& s : c.scripts) {
                reg.on(s.method, s.path).reply(s.status, s.body);
            }

            const CallResult r = callMethod(c.hostMethod);
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            EXPECT_EQ(r.type(2), VTYPE_EMPTY) << r.text(2);

            const auto error = addin().lastError();
            EXPECT_EQ(error.code, c.code);
            if (c.textIsPrefix) {
                EXPECT_EQ(error.text.substr(0, c.text.size()), c.text) << error.text;
            } else {
                EXPECT_EQ(error.text, c.text);
            }

            std::vector<std::string> sent;
            for (const auto& request : reg.requests()) {
                sent.push_back(request.method + " " + request.path);
            }
            EXPECT_EQ(sent, c.sent);
            if (c.logLine != nullptr) {
                EXPECT_TRUE(logHas(c.logLine)) << c.logLine;
            }
        }
    }

    // A status request that nobody answers leaves a known last error behind.
    void prepareEarlierFailure() {
        reg.clearScripts();
        use105(false);
        ASSERT_FALSE(callMethod("GetCurrentStatus").retBool());
        ASSERT_EQ(addin().lastError().code, kEarlierCode);
        ASSERT_EQ(addin().lastError().text, kEarlierText);
        reg.clearRequests();
        std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
    }
};

TEST_F(FailureTest, GetCurrentStatus) {
    expectFailures({
        {"1.2, status 500",
         "GetCurrentStatus",
         false,
         {{"GET", kStatus12, 500, R"({"result":1})"}},
         2,
         "methGetCurrentStatus HTTP error",
         {"GET /api012/v1/cashboxstatus.json"},
         "methGetCurrentStatusv12 ошибка, пустой ответ "},
        {"1.2, not JSON",
         "GetCurrentStatus",
         false,
         {{"GET", kStatus12, 200, "<status/>"}},
         3,
         " methGetCurrentStatus JSON: [json.exception.parse_error",
         {"GET /api012/v1/cashboxstatus.json"},
         nullptr,
         true},
        {"1.05, empty body",
         "GetCurrentStatus",
         true,
         {{"GET", kStatus105, 200, ""}},
         2,
         "methGetCurrentStatus HTTP error",
         {"GET /cashboxstatus.xml"},
         "methGetCurrentStatus ошибка, пустой ответ "},
    });
}

TEST_F(FailureTest, OpenShift) {
    expectFailures({
        {"1.2, status 500",
         "OpenShift",
         false,
         {{"POST", kOpen12, 500, "{}"}},
         2,
         mayHaveActed("OpenShift empty answer  HTTP error"),
         {"POST /api012/v1/cycleopen.json"}},
        {"1.2, refused",
         "OpenShift",
         false,
         {{"POST", kOpen12, 200, R"({"result":12,"message":"Смена уже открыта"})"}},
         3,
         " OpenShift JSON: ",
         {"POST /api012/v1/cycleopen.json"}},
        {"1.2, no result",
         "OpenShift",
         false,
         {{"POST", kOpen12, 200, R"({"document":{"cycle":5}})"}},
         3,
         mayHaveActed(" OpenShift JSON: "),
         {"POST /api012/v1/cycleopen.json"}},
        {"1.2, not JSON",
         "OpenShift",
         false,
         {{"POST", kOpen12, 200, "Bad Gateway"}},
         3,
         " OpenShift JSON: [json.exception.parse_error",
         {"POST /api012/v1/cycleopen.json"},
         nullptr,
         true},
        {"1.05, status 500",
         "OpenShift",
         true,
         {{"POST", kOpen105, 500, kGoodAnswer105}},
         2,
         mayHaveActed("OpenShift HTTP error"),
         {"POST /cycleopen.xml"}},
        {"1.05, not XML",
         "OpenShift",
         true,
         {{"POST", kOpen105, 200, "<document><data>"}},
         3,
         " OpenShift JSON: ответ кассы не разобран как XML: ",
         {"POST /cycleopen.xml"},
         nullptr,
         true},
        {"1.05, no document",
         "OpenShift",
         true,
         {{"POST", kOpen105, 200, "<answer/>"}},
         1,
         mayHaveActed(kEmptyDocument),
         {"POST /cycleopen.xml"},
         "OpenShift document is null !!!"},
        {"1.05, refused",
         "OpenShift",
         true,
         {{"POST", kOpen105, 200, kRefusal105}},
         45,
         "Смена уже открыта",
         {"POST /cycleopen.xml"}},
        {"1.05, no data and no refusal text",
         "OpenShift",
         true,
         {{"POST", kOpen105, 200, kNoData105}},
         3,
         mayHaveActed(kNoData("OpenShift")),
         {"POST /cycleopen.xml"}},
        {"1.05, no fiscal attributes",
         "OpenShift",
         true,
         {{"POST", kOpen105, 200, kNoFiscprops105}},
         3,
         mayHaveActed(kNoFiscalProps("OpenShift")),
         {"POST /cycleopen.xml"},
         "OpenShift prop is null !!!"},
        {"1.05, no prop among the fiscal attributes",
         "OpenShift",
         true,
         {{"POST", kOpen105, 200, kNoProp105}},
         3,
         mayHaveActed(kNoFiscalProps("OpenShift")),
         {"POST /cycleopen.xml"},
         "OpenShift prop is null !!!"},
    });
}

TEST_F(FailureTest, CloseShift) {
    const std::vector<std::string> xreportOnly = {"GET /xreport.xml"};
    const std::vector<std::string> allThree = {"GET /xreport.xml", "GET /cashboxstatus.xml",
                                               "POST /cycleclose.xml"};
    expectFailures({
        {"1.2, status 500",
         "CloseShift",
         false,
         {{"POST", kClose12, 500, "{}"}},
         2,
         mayHaveActed("CloseShift HTTP error"),
         {"POST /api012/v1/cycleclose.json"}},
        {"1.2, refused",
         "CloseShift",
         false,
         {{"POST", kClose12, 200, R"({"result":7,"message":"Смена не открыта"})"}},
         3,
         "Ошибка закрытия смены! Смена не открыта CloseShift JSON: Смена не открыта",
         {"POST /api012/v1/cycleclose.json"},
         "cycleclose json result error 7"},
        {"1.2, refused without a message",
         "CloseShift",
         false,
         {{"POST", kClose12, 200, R"({"result":-1})"}},
         3,
         "Ошибка закрытия смены!  CloseShift JSON: ",
         {"POST /api012/v1/cycleclose.json"},
         "cycleclose json result error -1"},
        {"1.2, not JSON",
         "CloseShift",
         false,
         {{"POST", kClose12, 200, "{\"result\":0"}},
         3,
         " CloseShift JSON: [json.exception.parse_error",
         {"POST /api012/v1/cycleclose.json"},
         nullptr,
         true},
        {"1.05, X report status 500",
         "CloseShift",
         true,
         {{"GET", kXReport, 500, kGoodAnswer105}},
         2,
         "PrintXReport HTTP error",
         xreportOnly},
        {"1.05, X report without a document",
         "CloseShift",
         true,
         {{"GET", kXReport, 200, "<report/>"}},
         3,
         kNoDocument("PrintXReport"),
         xreportOnly,
         "PrintXReport document is null !!!"},
        {"1.05, X report not XML",
         "CloseShift",
         true,
         {{"GET", kXReport, 200, "X report printed"}},
         3,
         "PrintXReport: ответ кассы не разобран как XML: ",
         xreportOnly,
         nullptr,
         true},
        {"1.05, X report without data",
         "CloseShift",
         true,
         {{"GET", kXReport, 200, kNoData105}},
         3,
         kNoData("PrintXReport"),
         xreportOnly},
        {"1.05, X report without a prop",
         "CloseShift",
         true,
         {{"GET", kXReport, 200, kNoProp105}},
         3,
         kNoFiscalProps("PrintXReport"),
         xreportOnly,
         "PrintXReport prop is null !!!"},
        {"1.05, status empty",
         "CloseShift",
         true,
         {{"GET", kXReport, 200, kGoodAnswer105}, {"GET", kStatus105, 200, ""}},
         2,
         "methGetCurrentStatus HTTP error",
         {"GET /xreport.xml", "GET /cashboxstatus.xml"}},
        {"1.05, close status 500", "CloseShift", true,
         close105({{"POST", kClose105, 500, kGoodAnswer105}}), 2,
         mayHaveActed("CloseShift HTTP error"), allThree},
        {"1.05, close answer not XML", "CloseShift", true,
         close105({{"POST", kClose105, 200, "<document></data></document>"}}), 3,
         " CloseShift JSON: ответ кассы не разобран как XML: ", allThree, nullptr, true},
        {"1.05, close answer without a document", "CloseShift", true,
         close105({{"POST", kClose105, 200, "<closed/>"}}), 3,
         mayHaveActed(kNoDocument("CloseShift")), allThree, "CloseShift document is null !!!"},
        // The register's own description and code of a refusal reach the host.
        {"1.05, close refused", "CloseShift", true,
         close105({{"POST", kClose105, 200, kRefusal105}}), 45, "Смена уже открыта", allThree},
        {"1.05, close answer without a prop", "CloseShift", true,
         close105({{"POST", kClose105, 200, kNoFiscprops105}}), 3,
         mayHaveActed(kNoFiscalProps("CloseShift")), allThree, "CloseShift prop is null !!!"},
    });
}

// The parser turns a reference to half a surrogate pair into bytes that are no
// text: the shift report must not carry the cashier altered or not at all.
TEST_F(FailureTest, CashierThatIsNoTextIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* method;
        bool format105;
        const char* parameters;
        const char* named;
    };
    const Case cases[] = {
        {"OpenShift", false, R"(CashierName="Иванов &#xD800;")", "CashierName=\"Иванов "},
        {"CloseShift", false, R"(CashierName="&#xDC00;")", "CashierName=\""},
        {"OpenShift", true, R"(CashierName="Иванов" CashierINN="77&#xD800;")", "CashierINN=\"77"},
        {"CloseShift", true, R"(CashierName="&#xD800;" CashierINN="7712")", "CashierName=\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + (c.format105 ? " 1.05: " : " 1.2: ") + c.parameters);
        prepareEarlierFailure();
        use105(c.format105);
        const std::string input =
            std::string("<InputParameters><Parameters ") + c.parameters + "/></InputParameters>";
        const CallResult r = callMethod(c.method, input);
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(2), VTYPE_EMPTY);
        EXPECT_EQ(reg.requestCount(), 0U);
        const auto error = addin().lastError();
        EXPECT_EQ(error.code, 3);
        const std::string start = std::string(c.method) + ": InputParameters/Parameters " + c.named;
        EXPECT_EQ(error.text.substr(0, start.size()), start) << error.text;
    }
}

}  // namespace
}  // namespace operations_test
