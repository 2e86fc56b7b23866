// What a call writes to the log: each document once, passwords of URLs hidden,
// buyers' contacts shown in part.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"

namespace {

using velto::test::AddIn;
using velto::test::Arg;

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

class LogOnce : public velto::test::RegisterTest {};

// With every debug entry on, the register's answer appears once, whatever the
// method made of it.
TEST_F(LogOnce, EachAnswerIsLoggedOnce) {
    const std::string input =
        R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";
    const std::string fiscal =
        R"(<ParametersFiscal KKTNumber="1" OwnerName="ООО" OwnerINN="7700000000" )"
        R"(TaxationSystems="0" AgentTypes="" RegistrationReasonCode="" />)";
    const auto shift = [&input](const char* name) {
        return [&input, name](AddIn& a) {
            a.call(name, {Arg::text("1"), Arg::text(input), Arg::out()});
        };
    };
    struct Case {
        const char* label;
        bool format105;
        const char* method;
        const char* path;
        std::string answer;
        std::function<void(AddIn&)> call;
    };
    const Case cases[] = {
        {"receipt", false, "POST", "/api012/v1/receipt.json",
         R"({"result":0,"document":{"fiscalCode":"1"},"m":"MARK-1"})",
         [](AddIn& a) {
             a.call("ProcessCheck", {Arg::text("1"), Arg::boolean(false),
                                     Arg::text(fixture("sale_cash_card.xml")), Arg::out()});
         }},
        {"format 1.05 receipt", true, "POST", "/fiscalcheck.xml",
         "<document><result>0</result><data><m>MARK-1</m></data></document>",
         [](AddIn& a) {
             a.call("ProcessCheck", {Arg::text("1"), Arg::boolean(false),
                                     Arg::text(fixture("v105_sale_cash_card.xml")), Arg::out()});
         }},
        {"shift opening", false, "POST", "/api012/v1/cycleopen.json",
         R"({"result":0,"m":"MARK-1"})", shift("OpenShift")},
        {"shift closing", false, "POST", "/api012/v1/cycleclose.json",
         R"({"result":0,"m":"MARK-1"})", shift("CloseShift")},
        {"format 1.05 shift opening", true, "POST", "/cycleopen.xml",
         "<document><m>MARK-1</m></document>", shift("OpenShift")},
        {"registration data", false, "GET", "/api012/v1/cashboxstatus.json",
         R"({"result":0,"m":"MARK-1"})",
         [](AddIn& a) {
             a.call("GetDataKKT", {Arg::text("1"), Arg::out(), Arg::out()});
         }},
        {"registration", false, "POST", "/api012/v1/registrate.json",
         R"({"result":0,"m":"MARK-1"})",
         [&fiscal](AddIn& a) {
             a.call("OperationFN", {Arg::text("1"), Arg::integer(1), Arg::text(fiscal)});
         }},
        {"format 1.05 text", true, "POST", "/printrichtext.xml",
         "<document><m>MARK-1</m></document>",
         [](AddIn& a) {
             a.call("PrintTextDocument",
                    {Arg::text("1"), Arg::text("<Document><Positions><TextString Text=\"a\"/>"
                                               "</Positions></Document>")});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        use105(c.format105);
        reg.clearScripts();
        reg.clearRequests();
        reg.on(c.method, c.path).reply(200, c.answer);
        std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
        c.call(addin());
        ASSERT_EQ(reg.requestsTo(c.path).size(), 1u) << "the case asks the wrong place";
        EXPECT_EQ(occurrences(logText(), "MARK-1"), 1u) << logText();
    }
}

// A receipt with the buyer's e-mail and phone: each document once, the
// contacts in part only.
TEST_F(LogOnce, AReceiptShowsTheBuyersContactsInPartOnce) {
    reg.on("POST", "/api012/v1/receipt.json").reply(200, R"({"result":0,"document":{}})");
    addin().call("ProcessCheck", {Arg::text("1"), Arg::boolean(false),
                                  Arg::text(fixture("sale_cash_card.xml")), Arg::out()});
    ASSERT_EQ(reg.requestCount(), 1u);
    ASSERT_NE(reg.lastRequest().body.find("+79161234567"), std::string::npos);
    const std::string log = logText();
    EXPECT_EQ(occurrences(log, "buyer@example.ru"), 0u);
    EXPECT_EQ(occurrences(log, "+79161234567"), 0u);
    // The host's document shows both, the request the phone that it sends.
    EXPECT_EQ(occurrences(log, "CustomerEmail=\"b***@example.ru\""), 1u) << log;
    EXPECT_EQ(occurrences(log, "CustomerPhone=\"***4567\""), 1u);
    EXPECT_EQ(occurrences(log, "\"buyerPhone\":\"***4567\""), 1u);
}

TEST_F(LogOnce, APasswordInTheAddressIsNeverLogged) {
    std::string url = reg.baseUrl();
    url.insert(url.find("//") + 2, "admin:s3cret@");
    ASSERT_TRUE(addin().setParameter("BasicURL", url));
    addin().call("Open", {Arg::text(R"(<Parameters><Parameter Name="BasicURL" Value=")" + url +
                                    R"("/></Parameters>)")});
    reg.on("GET", "/api012/v1/cashboxstatus.json").reply(200, R"({"result":0})");
    addin().call("GetCurrentStatus", {Arg::text("1"), Arg::text(""), Arg::out()});
    ASSERT_GE(reg.requestCount(), 1u);
    const std::string log = logText();
    EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    EXPECT_NE(log.find("admin:***@127.0.0.1"), std::string::npos) << log;
}

}  // namespace
