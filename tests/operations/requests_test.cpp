// What GetCurrentStatus, OpenShift and CloseShift send to the register, per
// dialect, printing flag and client identifier.
#include "operations_fixture.h"

namespace operations_test {
namespace {

struct Sent {
    std::string method;
    std::string target;
    std::string contentType;
    std::string body;  // exactly, or for an XML body its outline (see outlineOf)
    bool xmlBody = false;
};

struct RequestCase {
    const char* name;
    const char* hostMethod;
    bool format105;
    bool print;
    const char* clientId;
    std::vector<Sent> expected;
    std::string input = kInput;
};

constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kJson = "application/json";
constexpr const char* kXml = "application/xml";
constexpr const char* kCashier12 = R"({"document":{"cashier":"Иванов И.И."}})";

Sent get(const std::string& target) {
    return {"GET", target, kForm, ""};
}
Sent postJSON(const std::string& target, const std::string& body) {
    return {"POST", target, kJson, body};
}
Sent postXML(const std::string& target, const char* contentType, const std::string& outline) {
    return {"POST", target, contentType, outline, true};
}

std::string cashier105(const char* root, const char* print) {
    return std::string(root) + "{print[" + print +
           "] data{fiscprops{prop(tag=1021,value=Иванов И.И.) "
           "prop(tag=1037,value=771234567890)}}}";
}

constexpr const char* kOpen105Answer =
    R"(<document><data><docNumber>1</docNumber><fiscprops><prop tag="1" value="1"/>)"
    R"(</fiscprops></data></document>)";

class RequestTest : public OperationTest {
  protected:
    // SetParameter ignores an empty text; the connection parameters can clear it.
    void setClientId(const std::string& value) {
        std::string escaped;
        for (const char ch : value) {
            escaped += ch == '&' ? std::string("&amp;") : ch == '"' ? "&quot;" : std::string(1, ch);
        }
        const CallResult r = addin().call(
            "ConnectEquipment", {Arg::out(), Arg::text("ККТ"),
                                 Arg::text(R"(<Parameters><Parameter Name="BasicURL" Value=")" +
                                           reg.baseUrl() +
                                           R"("/><Parameter Name="ClientID" Value=")" + escaped +
                                           "\"/>" + "</Parameters>")});
        ASSERT_TRUE(r.ok);
    }

    void SetUp() override {
        OperationTest::SetUp();
        reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, "{}");
        reg.on("POST", "/api012/v1/cycleopen.json").reply(200, R"({"result":0})");
        reg.on("POST", "/api012/v1/cycleclose.json").reply(200, R"({"result":0})");
        reg.on("GET", "/cashboxstatus.xml").reply(200, "<cashboxStatus/>");
        reg.on("POST", "/cycleopen.xml").reply(200, kOpen105Answer);
        reg.on("GET", "/xreport.xml").reply(200, kOpen105Answer);
        reg.on("POST", "/cycleclose.xml").reply(200, kOpen105Answer);
    }

    void expectRequests(const RequestCase& c) {
        SCOPED_TRACE(std::string(c.name) + " (" + c.hostMethod + ")");
        reg.clearRequests();
        use105(c.format105);
        ASSERT_TRUE(addin().setParameter("needPrintCycleOpen", c.print));
        ASSERT_TRUE(addin().setParameter("needPrintCycleClose", c.print));
        setClientId(c.clientId);

        const CallResult r = callMethod(c.hostMethod, c.input);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());

        const auto requests = reg.requests();
        ASSERT_EQ(requests.size(), c.expected.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            SCOPED_TRACE("request " + std::to_string(i));
            const Sent& want = c.expected[i];
            EXPECT_EQ(requests[i].method, want.method);
            EXPECT_EQ(requests[i].target, want.target);
            EXPECT_EQ(requests[i].header("Content-Type"), want.contentType);
            EXPECT_EQ(want.xmlBody ? outlineOf(requests[i].body) : requests[i].body, want.body);
        }
    }
};

TEST_F(RequestTest, Format12) {
    const RequestCase cases[] = {
        {"status ignores the client",
         "GetCurrentStatus",
         false,
         true,
         "507416",
         {get("/api012/v1/cashboxstatus.json")}},
        {"open, printed, client set",
         "OpenShift",
         false,
         true,
         "507416",
         {postJSON("/api012/v1/cycleopen.json?silent=false&clientid=507416", kCashier12)}},
        {"open, silent, no client",
         "OpenShift",
         false,
         false,
         "",
         {postJSON("/api012/v1/cycleopen.json?silent=true", kCashier12)}},
        {"close, printed, client set",
         "CloseShift",
         false,
         true,
         "507416",
         {postJSON("/api012/v1/cycleclose.json?silent=false&clientid=507416", kCashier12)}},
        {"close, silent, no client",
         "CloseShift",
         false,
         false,
         "",
         {postJSON("/api012/v1/cycleclose.json?silent=true", kCashier12)}},
        // A client identifier cannot add a parameter; a quote in the name keeps the body JSON.
        {"open, client and cashier with special characters",
         "OpenShift",
         false,
         false,
         "Касса 1&print=1",
         {postJSON("/api012/v1/cycleopen.json?silent=true&clientid="
                   "%D0%9A%D0%B0%D1%81%D1%81%D0%B0%201%26print%3D1",
                   R"({"document":{"cashier":"Пётр \"Старший\"\\\t"}})")},
         R"(<InputParameters><Parameters CashierName="Пётр &quot;Старший&quot;\&#9;"/>)"
         R"(</InputParameters>)"},
        {"close without an input document",
         "CloseShift",
         false,
         true,
         "",
         {postJSON("/api012/v1/cycleclose.json?silent=false", R"({"document":{"cashier":""}})")},
         ""},
    };
    for (const auto& c : cases) {
        expectRequests(c);
    }
}

TEST_F(RequestTest, Format105) {
    const RequestCase cases[] = {
        {"status, no client", "GetCurrentStatus", true, true, "", {get("/cashboxstatus.xml?")}},
        {"status, client set",
         "GetCurrentStatus",
         true,
         true,
         "507416",
         {get("/cashboxstatus.xml?clientid=507416")}},
        {"open, printed, no client",
         "OpenShift",
         true,
         true,
         "",
         {postXML("/cycleopen.xml?&print=1", kXml, cashier105("document", "1"))}},
        {"open, printed, client set",
         "OpenShift",
         true,
         true,
         "507416",
         {postXML("/cycleopen.xml?&clientid=507416&print=1", kXml, cashier105("document", "1"))}},
        {"open, silent, no client",
         "OpenShift",
         true,
         false,
         "",
         {postXML("/cycleopen.xml?", kXml, cashier105("document", "0"))}},
        {"open without an input document",
         "OpenShift",
         true,
         false,
         "507416",
         {postXML(
             "/cycleopen.xml?&clientid=507416", kXml,
             "document{print[0] data{fiscprops{prop(tag=1021,value=) prop(tag=1037,value=)}}}")},
         "not a document"},
        // The close body is XML but goes out as JSON.
        {"close, printed, client set",
         "CloseShift",
         true,
         true,
         "507416",
         {get("/xreport.xml?&print=1&clientid=507416"), get("/cashboxstatus.xml?clientid=507416"),
          postXML("/cycleclose.xml?&clientid=507416&print=1", kJson, cashier105("Document", "1"))}},
        {"close, silent, no client",
         "CloseShift",
         true,
         false,
         "",
         {get("/xreport.xml?&print=0"), get("/cashboxstatus.xml?"),
          postXML("/cycleclose.xml?&print=0", kJson, cashier105("Document", "0"))}},
        {"close, client with special characters",
         "CloseShift",
         true,
         false,
         "a b#c",
         {get("/xreport.xml?&print=0&clientid=a%20b%23c"),
          get("/cashboxstatus.xml?clientid=a%20b%23c"),
          postXML("/cycleclose.xml?&clientid=a%20b%23c&print=0", kJson,
                  cashier105("Document", "0"))}},
    };
    for (const auto& c : cases) {
        expectRequests(c);
    }
}

}  // namespace
}  // namespace operations_test
