// ProcessCheck and ProcessCorrectionCheck through the built add-in against the
// fake register: what reaches the register, what the host gets back, and what
// is refused before anything is sent.
#include <algorithm>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "support/fake_register.h"
#include "support/register_fixture.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;
using velto::test::withSameReceiptRemark;

// Runs sales and corrections from the host's call down to the HTTP request and back to the output
// parameter and the last error. The fixture loads a fresh add-in, points it at a fake register and
// scripts a successful answer for both receipt paths; tests then replace that answer, change
// settings or send broken packages. Many tests loop over kSale and kCorrection, because both
// methods must treat answers and errors alike. Marking codes need an order of calls: a code
// checked through RequestKM before the sale has its result attached to the matching position,
// until the check session is opened again.
constexpr const char* kReceiptPath = "/api012/v1/receipt.json";
constexpr const char* kCorrectionPath = "/api012/v1/correction.json";
constexpr const char* kLabelCheckPath = "/api012/v1/labelcheck.json";
constexpr const char* kSessionPath = "/api012/v1/startlabelschecksession.json";

// The answer of a successful registration, scripted for both paths. Its values differ from one
// another, so output attributes that got swapped would be noticed.
constexpr const char* kRegistered =
    R"({"result":0,"document":{"cycle":41,"dt":"2024-03-05T10:20:30Z","docNumber":1187,
        "receipt":23,"ftsSite":"www.nalog.gov.ru","fiscalCode":"3522746513"}})";

// Binary mode keeps the bytes of the file as they are. A missing file is reported under its name
// and yields an empty string, so the caller goes on and will usually fail a second time.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Compared as parsed JSON, without regard to member order.
nlohmann::json bodyOf(const RecordedRequest& request) {
    // The last argument turns exceptions off: a body that isn't JSON becomes a discarded value,
    // and the test reports a failed comparison and not an exception.
    return nlohmann::json::parse(request.body, nullptr, false);
}

// Returns the attributes of Parameters as pairs in document order, so callers check the order as
// well as the values. Text that doesn't parse records a failure and gives an empty list; a missing
// Parameters element gives an empty list without a failure of its own.
std::vector<std::pair<std::string, std::string>> outputParameters(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> attributes;
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str()) != tinyxml2::XML_SUCCESS || doc.RootElement() == nullptr) {
        ADD_FAILURE() << "not a document: " << text;
        return attributes;
    }
    EXPECT_STREQ(doc.RootElement()->Name(), "DocumentOutputParameters");
    const auto* parameters = doc.RootElement()->FirstChildElement("Parameters");
    for (auto* a = parameters ? parameters->FirstAttribute() : nullptr; a; a = a->Next()) {
        attributes.emplace_back(a->Name(), a->Value());
    }
    return attributes;
}

// Ties the name the host calls to the name used in error texts and to the service path. The two
// names must be kept apart: the correction is called as ProcessCorrectionCheck but reports itself
// as ProcessCheckCorrection.
struct ReceiptMethod {
    const char* method;
    const char* operation;  // as the last error names it
    const char* path;
};
constexpr ReceiptMethod kSale{"ProcessCheck", "ProcessCheck", kReceiptPath};
constexpr ReceiptMethod kCorrection{"ProcessCorrectionCheck", "ProcessCheckCorrection",
                                    kCorrectionPath};

class ReceiptV12FlowTest : public velto::test::TempDirTest {
  protected:
    // The base class is set up first, then the add-in is loaded, so each test starts with its own
    // instance. If setting BasicURL fails, the fatal assertion also keeps the test body from
    // running.
    void SetUp() override {
        TempDirTest::SetUp();
        addin.emplace(AddIn::loadFresh());
        ASSERT_TRUE(addin->setParameter("BasicURL", reg.baseUrl()));
        reg.on("POST", kReceiptPath).reply(200, kRegistered);
        reg.on("POST", kCorrectionPath).reply(200, kRegistered);
    }

    // The fourth argument is the output, which is why callers read index 3 of the result.
    CallResult send(const ReceiptMethod& m, const std::string& package, bool notPrint = false) {
        return addin->call(
            m.method, {Arg::text("1"), Arg::boolean(notPrint), Arg::text(package), Arg::out()});
    }

    // RequestKM of one base64 marking code, answered by whatever the script says.
    bool requestKM(const std::string& markingCode, const std::string& guid) {
        const std::string request =
            "<RequestKM GUID=\"" + guid + "\" WaitForResult=\"true\" MarkingCode=\"" + markingCode +
            "\" PlannedStatus=\"1\" Quantity=\"1\" MeasureOfQuantity=\"0\"/>";
        return addin->call("RequestKM", {Arg::text("1"), Arg::text(request), Arg::out()}).retBool();
    }

    // Declared before the add-in, so it's destroyed after it: the register is still there while
    // the add-in is being unloaded.
    FakeRegister reg;
    std::optional<AddIn> addin;
};

// Compares complete request bodies with stored ones, so a field that's lost, added or changed in
// translation fails the test. Each case needs a pair of fixture files, the package as .xml and the
// expected body as .request.json.
TEST_F(ReceiptV12FlowTest, CheckPackagesTranslateWithoutLosingAField) {
    struct Case {
        const char* package;
        ReceiptMethod method;
    };
    const Case cases[] = {
        {"sale_cash_card", kSale},
        {"return_with_prepayment", kSale},
        {"sale_marked_agent", kSale},
        {"correction_sale", kCorrection},
    };
    // The marked sale's first code was checked before the sale; the register's
    // check result is expected back on that position.
    const nlohmann::json markedSale =
        nlohmann::json::parse(fixture("sale_marked_agent.request.json"));
    // The answer is cut out of the expected sale itself. What the register returns for the check
    // and what the sale must carry therefore come from one place and can't drift apart.
    reg.on("POST", kLabelCheckPath)
        .reply(200,
               nlohmann::json{
                   {"result", 0},
                   {"document", markedSale["document"]["labledOperations"][0]["labelCheckResult"]}}
                   .dump());
    // Must come before the loop and use the code of the first marked position; without a stored
    // result the sale would go out without labelCheckResult and differ from the fixture.
    ASSERT_TRUE(requestKM("MDEwNDY1MDExNzI0MDI3OTIxNVFiYWchHTkzWmpxdw==", "g-1"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.package);
        // Drops the label check and the previous package's request, so the count of 1 below speaks
        // for this package alone.
        reg.clearRequests();
        const CallResult r = send(c.method, fixture(std::string(c.package) + ".xml"));
        EXPECT_TRUE(r.retBool()) << addin->lastError().text;
        ASSERT_EQ(reg.requestCount(), 1U);
        const RecordedRequest sent = reg.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, c.method.path);
        EXPECT_EQ(bodyOf(sent),
                  nlohmann::json::parse(fixture(std::string(c.package) + ".request.json")));
    }
}

TEST_F(ReceiptV12FlowTest, RegisteredReceiptHandsTheFiscalDataToTheHost) {
    for (const ReceiptMethod& m : {kSale, kCorrection}) {
        SCOPED_TRACE(m.method);
        const CallResult r = send(m, fixture("sale_cash_card.xml"));
        // ok and the returned boolean are separate: a refused receipt also leaves ok true and
        // returns false, as the failure tests below show.
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool());
        // Pairs the register's fields with the host's names: cycle becomes ShiftNumber, docNumber
        // CheckNumber and receipt ShiftClosingCheckNumber. The time loses its trailing Z but isn't
        // shifted.
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"ShiftNumber", "41"},
            {"DateTime", "2024-03-05T10:20:30"},
            {"CheckNumber", "1187"},
            {"ShiftClosingCheckNumber", "23"},
            {"AddressSiteInspections", "www.nalog.gov.ru"},
            {"FiscalSign", "3522746513"}};
        EXPECT_EQ(outputParameters(r.text(3)), expected);
    }
}

// A register that writes a byte of another encoding into its answer has still
// registered the receipt: the cashier must not be told to sell it again.
TEST_F(ReceiptV12FlowTest, RegisteredReceiptWithAnAnswerThatIsNotUtf8IsStillReported) {
    // Three kinds of damage: a byte that never occurs in UTF-8, an escaped lone low surrogate, and
    // a lead byte without its continuation. The fields dt and receipt are absent as well.
    const std::string answer =
        "{\"result\":0,\"message\":\"\xFF\",\"document\":{\"cycle\":41,\"docNumber\":1187,"
        "\"ftsSite\":\"www.nalog.gov.ru\\udc00\",\"fiscalCode\":\"35227\xC3\"}}";
    reg.on("POST", kReceiptPath).reply(200, answer);
    reg.on("POST", kCorrectionPath).reply(200, answer);
    for (const ReceiptMethod& m : {kSale, kCorrection}) {
        SCOPED_TRACE(m.method);
        const CallResult r = send(m, fixture("sale_cash_card.xml"));
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool()) << addin->lastError().text;
        const auto output = outputParameters(r.text(3));
        // Checked before indexing. The two absent fields still take their places in the output, so
        // the positions used below are the same as for a complete answer.
        ASSERT_EQ(output.size(), 6U) << r.text(3);
        EXPECT_EQ(output[2].second, "1187");
        // The bytes EF BF BD are U+FFFD, the replacement character. Only the damaged spot is
        // replaced, and the readable part of the value reaches the host.
        EXPECT_EQ(output[4].second, "www.nalog.gov.ru\xEF\xBF\xBD");
        EXPECT_EQ(output[5].second, "35227\xEF\xBF\xBD");
    }
}

// notPrint becomes silent, in the query and not in the body. clientId is present even when it's
// empty, and an ampersand or equals sign inside it is percent-encoded.
TEST_F(ReceiptV12FlowTest, QueryCarriesPrintingClientAndAFreshExternalId) {
    struct Case {
        ReceiptMethod method;
        bool notPrint;
        const char* clientId;
        const char* expectedStart;  // the digits of externalId follow
    };
    const Case cases[] = {
        {kSale, true, "507416", "?silent=true&clientId=507416&externalId="},
        {kSale, false, "", "?silent=false&clientId=&externalId="},
        // A value from the settings never adds a parameter of its own.
        {kCorrection, false, "12&silent=true",
         "?silent=false&clientId=12%26silent%3Dtrue&externalId="},
    };
    for (const Case& c : cases) {
        // Escapes the ampersand for the XML form only; the add-in gets the plain value back when
        // it parses the form, and the expected query shows it encoded for a URL.
        SCOPED_TRACE(c.clientId);
        // The connection form is the host's only way to an empty identifier.
        const std::string value = std::regex_replace(c.clientId, std::regex("&"), "&amp;");
        const std::string form = R"(<Parameters><Parameter Name="BasicURL" Value=")" +
                                 reg.baseUrl() + R"("/><Parameter Name="ClientID" Value=")" +
                                 value + R"("/></Parameters>)";
        ASSERT_TRUE(addin->call("ConnectEquipment", {Arg::out(), Arg::text("ККТ"), Arg::text(form)})
                        .retBool());
        reg.clearRequests();
        EXPECT_TRUE(send(c.method, fixture("sale_cash_card.xml"), c.notPrint).retBool());
        const RecordedRequest sent = reg.lastRequest();
        const std::string prefix = std::string(c.method.path) + c.expectedStart;
        EXPECT_EQ(sent.target.substr(0, prefix.size()), prefix);
        // The min keeps substr from throwing when the target is shorter than the prefix; the
        // remainder is then empty and fails the match. Since the whole remainder must be digits,
        // externalId also has to be the last parameter.
        EXPECT_TRUE(std::regex_match(
            sent.target.substr(std::min(prefix.size(), sent.target.size())), std::regex("[0-9]+")))
            << sent.target;
    }
}

// Equiring removes only the card total from the document. The cash sum and the cardPayments
// details are the same either way, still as strings such as "213.85".
TEST_F(ReceiptV12FlowTest, CardSumStaysWithTheTerminalWhenEquiringIsOn) {
    for (const bool equiring : {false, true}) {
        SCOPED_TRACE(equiring ? "equiring on" : "equiring off");
        ASSERT_TRUE(addin->setParameter("equiring", equiring));
        reg.clearRequests();
        ASSERT_TRUE(send(kSale, fixture("sale_cash_card.xml")).retBool());
        const nlohmann::json document = bodyOf(reg.lastRequest())["document"];
        EXPECT_EQ(document.contains("card"), !equiring);
        EXPECT_EQ(document["cash"], "500.00");
        EXPECT_EQ(document["cardPayments"][0]["amount"], "213.85");
    }
}

// Each kind of failure must return false and leave the output parameter empty, but they differ in
// the error code: 2 when the exchange itself failed, 3 when the answer couldn't be understood, and
// no new code when the register refused or gave no result.
TEST_F(ReceiptV12FlowTest, FailedRegistrationLeavesTheOutputUntouched) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;        // none: the connection is dropped
        std::optional<std::int32_t> code;  // none: the earlier code stays
        std::string textStart;             // "%s": the operation's name
    };
    // The HTTP error case answers with result 0 on purpose of the check: status 500 decides, and a
    // body that claims success must not turn it into a registered receipt.
    const Case cases[] = {
        {"refused", Reply{200, R"({"result":5,"message":"Смена превысила 24 часа"})"}, std::nullopt,
         "Код ошибки 5 Смена превысила 24 часа"},
        // Without a result the register has not said that it refused: the
        // receipt may be registered. The text is that of a refusal of code -1.
        {"no result", Reply{200, R"({"message":"нет бумаги"})"}, std::nullopt,
         withSameReceiptRemark("Код ошибки -1 нет бумаги")},
        {"result not a number", Reply{200, R"({"result":"0"})"}, 3,
         withSameReceiptRemark(
             " %s JSON: код результата (result) в ответе кассы не целое число: \"0\"")},
        {"not JSON", Reply{200, "<html>Service Unavailable</html>"}, 3, " %s JSON: "},
        {"HTTP error", Reply{500, R"({"result":0})"}, 2, "%s HTTP error"},
        {"dropped", std::nullopt, 2, "%s HTTP error"},
    };
    for (const ReceiptMethod& m : {kSale, kCorrection}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.method) + ": " + c.name);
            // An earlier failure whose code a refusal keeps.
            addin->call("Delay", {Arg::integer(1)});
            // Makes sure that the marker is in place. Without a known earlier code, a refusal that
            // keeps the code couldn't be told from one that resets it.
            ASSERT_EQ(addin->lastError().code, -99);

            // Drops the answers scripted in SetUp and by the previous case, so only this case's
            // answer or dropped connection applies.
            reg.clearScripts();
            if (c.reply) {
                reg.on("POST", m.path).reply(c.reply->status, c.reply->body);
            } else {
                reg.on("POST", m.path).drop();
            }
            const CallResult r = send(m, fixture("sale_cash_card.xml"));
            EXPECT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            EXPECT_EQ(r.type(3), VTYPE_EMPTY);

            const auto error = addin->lastError();
            // A case without a code expects the -99 left by Delay.
            EXPECT_EQ(error.code, c.code.value_or(-99));
            std::string start = c.textStart;
            // Fills in the operation's name, so one table serves both methods although their error
            // texts name them differently.
            if (const auto at = start.find("%s"); at != std::string::npos) {
                start.replace(at, 2, m.operation);
            }
            EXPECT_EQ(error.text.substr(0, start.size()), start) << error.text;
            // rfind from position 0 is a starts-with test. Texts that begin this way are compared
            // in full, remark included; the others are compared only as far as the table spells
            // them out.
            if (c.textStart.rfind("Код", 0) == 0) {
                EXPECT_EQ(error.text, start);
            }
        }
    }
}

// Each package breaks one rule, and both methods must refuse it with code 3, a text that begins
// with the operation's name, and an untouched output parameter.
TEST_F(ReceiptV12FlowTest, BrokenPackagesAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string package;
        const char* textAfterOperation;
    };
    // Positions are numbered from 1 in the texts. In the card-payment case the reference to D800
    // parses into three bytes, none of them valid UTF-8, so the message shows three replacement
    // characters in place of one.
    const Case cases[] = {
        {"not XML", "<CheckPackage><Positions></CheckPackage>", " XML parse error: "},
        {"empty text", "", " XML parse error: "},
        {"another root", R"(<Document><Positions/></Document>)",
         ": в пакете чека нет корневого элемента CheckPackage (найден Document)"},
        {"no positions", R"(<CheckPackage><Parameters OperationType="1"/></CheckPackage>)",
         ": в пакете чека нет элемента Positions"},
        {"agent code that is no number",
         R"(<CheckPackage><Positions><FiscalString Name="a" CalculationAgent="комиссионер"/>
            </Positions></CheckPackage>)",
         ": позиция FiscalString 1: CalculationAgent=\"комиссионер\" не является кодом агента от 0 "
         "до 6"},
        {"amount that is no number",
         R"(<CheckPackage><Positions><FiscalString AmountWithDiscount="-"/></Positions>
            <Payments Cash="1"/></CheckPackage>)",
         ": позиция FiscalString 1: AmountWithDiscount=\"-\" не является числом"},
        // A reference to half a surrogate pair parses into bytes that are no text;
        // wherever it stands, nothing of the receipt may go out without it.
        {"card-payment field that is no text",
         R"(<CheckPackage><Positions><FiscalString Name="a"/></Positions>
            <Payments ElectronicPayment="250.00"/><ElectronicPaymentInfo>
            <ElectronicPayment Amount="250.00" PaymentMethod="&#xD800;"/>
            </ElectronicPaymentInfo></CheckPackage>)",
         ": ElectronicPayment: PaymentMethod=\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\" содержит "
         "знаки, которые нельзя передать как текст"},
        {"position name that is no text",
         R"(<CheckPackage><Positions><FiscalString Name="Хлеб &#xDFFF;"/></Positions>
            </CheckPackage>)",
         ": FiscalString: Name=\"Хлеб "},
        {"buyer's detail that is no text",
         R"(<CheckPackage><Parameters><CustomerDetail Info="&#xDBFF;"/></Parameters>
            <Positions/></CheckPackage>)",
         ": CustomerDetail: Info=\""},
    };
    for (const ReceiptMethod& m : {kSale, kCorrection}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(m.method) + ": " + c.name);
            const CallResult r = send(m, c.package);
            EXPECT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            EXPECT_EQ(r.type(3), VTYPE_EMPTY);
            const auto error = addin->lastError();
            EXPECT_EQ(error.code, 3);
            const std::string start = std::string(m.operation) + c.textAfterOperation;
            EXPECT_EQ(error.text.substr(0, start.size()), start) << error.text;
        }
    }
    // Counted once, after both loops: no request was cleared on the way, so a zero here covers
    // every package and both methods.
    EXPECT_EQ(reg.requestCount(), 0U);
}

// With use105Version on, a correction still takes the format 1.2 path and has the same body as
// with the setting off. Printing is turned off here too, and the body matches the fixture that the
// translation test uses with printing on.
TEST_F(ReceiptV12FlowTest, CorrectionGoesToTheFormat12ServiceInEitherDialect) {
    ASSERT_TRUE(addin->setParameter("use105Version", true));
    const CallResult r = send(kCorrection, fixture("correction_sale.xml"), true);
    EXPECT_TRUE(r.retBool()) << addin->lastError().text;
    ASSERT_EQ(reg.requestCount(), 1U);
    EXPECT_EQ(reg.lastRequest().path, kCorrectionPath);
    EXPECT_EQ(bodyOf(reg.lastRequest()),
              nlohmann::json::parse(fixture("correction_sale.request.json")));
}

// Open the check session, check two marks, sell one of them, read the last
// result twice, reopen the session: the stored results are gone.
TEST_F(ReceiptV12FlowTest, MarkCheckedBeforeTheSaleTravelsWithItsPosition) {
    reg.on("GET", kSessionPath).reply(200, R"({"result":0})");
    // Numbers the checks in the order they arrive: the shoes get checkNo 1 and the other pair 2.
    // This makes it visible which result a position was given.
    int checks = 0;
    reg.on("POST", kLabelCheckPath).respond([&checks](const RecordedRequest& request) {
        const nlohmann::json sent = nlohmann::json::parse(request.body);
        nlohmann::json answer = {{"result", 0},
                                 {"document",
                                  {{"rawLabel", sent["document"]["rawLabel"]},
                                   {"reqCode2105", 0},
                                   {"st2109", 1},
                                   {"reqResult", 1},
                                   {"checkNo", ++checks}}}};
        return Reply{200, answer.dump()};
    });
    // 0104650117240279215Qbag!<GS>93Zjqw and another pair of shoes.
    const std::string shoes = "MDEwNDY1MDExNzI0MDI3OTIxNVFiYWchHTkzWmpxdw==";
    const std::string otherShoes = "MDEwNDY1MDExNzI0MDI3OTIxNVp6enohHTkzWmpxdw==";
    // One position without a marking code and one with it, since the two kinds go into different
    // arrays of the document: operations and labledOperations.
    const std::string sale = R"(<CheckPackage><Parameters OperationType="1" TaxationSystem="1"/>
        <Positions>
          <FiscalString Name="Пакет" Quantity="1" PriceWithDiscount="5" AmountWithDiscount="5"/>
          <FiscalString Name="Кроссовки" Quantity="1" PriceWithDiscount="5490.00"
              AmountWithDiscount="5490.00" MarkingCode=")" +
                             shoes + R"("/>
        </Positions><Payments Cash="5495.00"/></CheckPackage>)";

    // The session is opened before the checks because opening it discards stored results; done
    // after them, it would leave the sale without any.
    ASSERT_TRUE(addin->call("OpenSessionRegistrationKM", {Arg::text("1")}).retBool());
    ASSERT_TRUE(requestKM(shoes, "g-shoes"));
    ASSERT_TRUE(requestKM(otherShoes, "g-other"));

    ASSERT_TRUE(send(kSale, sale).retBool()) << addin->lastError().text;
    const nlohmann::json first = bodyOf(reg.lastRequest())["document"];
    EXPECT_EQ(first["operations"], nlohmann::json::parse(R"([{"name":"Пакет","quantity":"1",
                                                                "price":"5","cost":"5"}])"));
    // Checked before element 0 is read, since indexing past the end of a constant JSON array is
    // undefined.
    ASSERT_EQ(first["labledOperations"].size(), 1U);
    EXPECT_EQ(first["labledOperations"][0]["labelCheckResult"],
              nlohmann::json::parse(R"({"rawLabel":"0104650117240279215Qbag!\u001d93Zjqw",
                                        "reqCode2105":0,"st2109":1,"reqResult":1,"checkNo":1})"));

    // The last check's result, as often as the host asks.
    std::string stored;
    for (int i = 0; i < 2; ++i) {
        const CallResult r =
            addin->call("GetProcessingKMResult", {Arg::text("1"), Arg::out(), Arg::out()});
        EXPECT_TRUE(r.retBool());
        EXPECT_EQ(r.integer(2), 0);
        // The last check was that of the other pair, and the sale made in between hasn't displaced
        // it.
        EXPECT_NE(r.text(1).find("GUID=\"g-other\""), std::string::npos) << r.text(1);
        if (i == 0) {
            stored = r.text(1);
        } else {
            // Reading doesn't consume the result: the second call gives the same text.
            EXPECT_EQ(r.text(1), stored);
        }
    }

    // Reopening forgets the results but doesn't block the sale: the same package is accepted, and
    // its marked position stays in labledOperations, now without labelCheckResult.
    ASSERT_TRUE(addin->call("OpenSessionRegistrationKM", {Arg::text("1")}).retBool());
    ASSERT_TRUE(send(kSale, sale).retBool());
    const nlohmann::json second = bodyOf(reg.lastRequest())["document"];
    ASSERT_EQ(second["labledOperations"].size(), 1U);
    EXPECT_FALSE(second["labledOperations"][0].contains("labelCheckResult"))
        << second["labledOperations"][0];
    // The log names the mark in its base64 form, as the package gave it, so a search for the
    // package's value finds the line.
    EXPECT_TRUE(logHas("labelCheckResult NOT found mark=" + shoes));
}

}  // namespace
