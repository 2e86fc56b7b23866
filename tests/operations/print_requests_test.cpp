// What PrintXReport, PrintCheckCopy, PrintTextDocument and
// ReportCurrentStatusOfSettlements send, per dialect and client identifier.
#include <functional>
#include <regex>

#include "printing_fixture.h"

namespace operations_test {
namespace {

struct RequestCase {
    const char* name;
    bool format105;
    bool clientSet;
    std::function<CallResult(PrintingTest&)> call;
    std::string method;
    std::string target;
    std::string contentType;
    // The body exactly, or for an XML body its outline with the session
    // identifier written as "<id>".
    std::string body;
};

constexpr const char* kForm = "application/x-www-form-urlencoded";

class PrintRequestTest : public PrintingTest {
  protected:
    void SetUp() override {
        PrintingTest::SetUp();
        const char* done12 = R"({"result":0})";
        reg.on("GET", "/api012/v1/xreport.json").reply(200, done12);
        reg.on("GET", "/xreport.xml").reply(200, "<document><data/></document>");
        reg.on("GET", "/api012/v1/doccopy.json").reply(200, done12);
        reg.on("POST", "/api012/v1/print/filename.bb").reply(200, done12);
        reg.on("POST", "/printrichtext.xml").reply(200, "<document/>");
        reg.on("GET", "/api012/v1/calcreport.json").reply(200, R"({"result":0,"document":{}})");
    }

    static std::string bodyOf(const RecordedRequest& request) {
        if (request.header("Content-Type") != "application/xml") {
            return request.body;
        }
        static const std::regex sessionId(R"(sessionId\[[0-9]{11,}\])");
        return std::regex_replace(outlineOf(request.body), sessionId, "sessionId[<id>]");
    }
};

// Base64 of kMarkup.
constexpr const char* kMarkupBase64 =
    "W2xlZnRdQVsvbGVmdF1bcXJjb2RlXTEyM1svcXJjb2RlXVtsZWZ0XUJbL2xlZnRd";

TEST_F(PrintRequestTest, PathsQueriesAndBodies) {
    auto xReport = [](PrintingTest& t) { return t.xReport(); };
    auto copy = [](const char* number) {
        return [number](PrintingTest& t) { return t.checkCopy(number); };
    };
    auto text = [](const char* document) {
        return [document](PrintingTest& t) { return t.printText(document); };
    };
    auto report = [](PrintingTest& t) { return t.settlements(); };
    const char* noPositions = "<Document><Header/></Document>";

    const RequestCase cases[] = {
        // The X report is printed whatever the shift printing flags say (set off below).
        {"X report 1.2", false, true, xReport, "GET",
         "/api012/v1/xreport.json?print=1&clientid=507416", kForm, ""},
        {"X report 1.2, no client", false, false, xReport, "GET", "/api012/v1/xreport.json?print=1",
         kForm, ""},
        {"X report 1.05", true, true, xReport, "GET", "/xreport.xml?print=1&clientid=507416", kForm,
         ""},
        {"X report 1.05, no client", true, false, xReport, "GET", "/xreport.xml?print=1", kForm,
         ""},
        {"check copy 1.2", false, true, copy("15"), "GET", "/api012/v1/doccopy.json?fd=15", kForm,
         ""},
        {"check copy 1.05 asks the same service", true, true, copy("15"), "GET",
         "/api012/v1/doccopy.json?fd=15", kForm, ""},
        // The number can only ever be the value of "fd".
        {"check copy, number with query characters", false, true, copy("15&fd=16 №"), "GET",
         "/api012/v1/doccopy.json?fd=15%26fd%3D16%20%E2%84%96", kForm, ""},
        {"text 1.2", false, true, text(kMarkupDocument), "POST", "/api012/v1/print/filename.bb",
         "application/json", kMarkup},
        {"text 1.2, no positions: the empty body goes out as {}", false, true, text(noPositions),
         "POST", "/api012/v1/print/filename.bb", "application/json", "{}"},
        {"text 1.05", true, true, text(kMarkupDocument), "POST",
         "/printrichtext.xml?clientid=507416", "application/xml",
         std::string("document{sessionId[<id>] print[1] bbcode[") + kMarkupBase64 + "]}"},
        {"text 1.05, no client, no positions", true, false, text(noPositions), "POST",
         "/printrichtext.xml", "application/xml", "document{sessionId[<id>] print[1] bbcode}"},
        {"settlements 1.2", false, true, report, "GET", "/api012/v1/calcreport.json", kForm, ""},
        {"settlements 1.05 asks the 1.2 service", true, true, report, "GET",
         "/api012/v1/calcreport.json", kForm, ""},
    };
    ASSERT_TRUE(addin().setParameter("needPrintCycleOpen", false));
    ASSERT_TRUE(addin().setParameter("needPrintCycleClose", false));
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.clientSet) {
            clearClientId();
        } else {
            ASSERT_TRUE(addin().setParameter("ClientID", "507416"));
        }
        use105(c.format105);
        reg.clearRequests();

        const CallResult r = c.call(*this);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());

        const auto requests = reg.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].target, c.target);
        EXPECT_EQ(requests[0].header("Content-Type"), c.contentType);
        EXPECT_EQ(bodyOf(requests[0]), c.body);
    }
}

}  // namespace
}  // namespace operations_test
