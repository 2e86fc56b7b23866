// The receipt-level part of the format 1.2 request and the output document,
// built in-process.
#include <clocale>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "receipts/receipt_v12.h"
#include "support/test_host.h"

using namespace velto;

namespace {

// Feeds small XML packages to makeProcessCheckJSON and register answers to makeCheckDocOutV12, and
// checks what comes out against tables of cases. For the request, document() builds on
// requestText(), which wraps Parameters attributes and the elements after them in a CheckPackage;
// the refusal test parses whole packages itself, because it also varies the root. Cases run in
// loops under SCOPED_TRACE, so a failure names its row. Most request checks compare parsed JSON,
// and the locale test looks at the raw text for what parsing hides.
class ReceiptV12RequestTest : public velto::test::TempDirTest {
  protected:
    // The request text for a package with these Parameters attributes and body.
    std::string requestText(const std::string& parameters,
                            const std::string& rest = "<Positions/>") {
        tinyxml2::XMLDocument package;
        const std::string xml =
            "<CheckPackage><Parameters " + parameters + "/>" + rest + "</CheckPackage>";
        // EXPECT and not ASSERT: the fatal form returns without a value, which a function
        // returning a string cannot do. A malformed case is therefore reported with its text, and
        // the call below still runs on it.
        EXPECT_EQ(package.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        return makeProcessCheckJSON(call, package);
    }
    nlohmann::json document(const std::string& parameters,
                            const std::string& rest = "<Positions/>") {
        // at() throws when the request has no "document", so that fails the test instead of
        // comparing a null value.
        return nlohmann::json::parse(requestText(parameters, rest)).at("document");
    }

    // The call is built from the session, and members are initialised in the order of declaration,
    // so the session has to stay first.
    Session session;
    Call call{session};
};

TEST_F(ReceiptV12RequestTest, ReceiptAttributesFollowTheirRules) {
    struct Case {
        const char* name;
        std::string parameters;
        std::string rest;
        // Since the whole object is compared, a key that should have been left out fails a case
        // just as a missing one does.
        const char* expected;  // the whole "document"
    };
    const std::string noPositions = "<Positions/>";
    // The "tax" value is two to the power of the number that TaxationSystem starts with: "2" gives
    // 4.0, " 5 ПСН" gives 32.0, and an absent or non-numeric one counts as 0 and gives 1.0. The
    // "agentFlag" value is built the same way, so agent 5 gives 32.0. With both contacts present
    // the phone becomes "buyerPhone"; the e-mail takes its place when the phone is empty. Amounts
    // stay strings exactly as written, blanks and decimal comma included. A marked position moves
    // to "labledOperations", yet "operations" must still be there as an empty array.
    const Case cases[] = {
        {"nothing given", "", noPositions,
         R"({"tax": 1.0, "paymentAttr": 0, "internetPayment": "false", "operations": []})"},
        {"every attribute", R"(SaleAddress="addr" CustomerEmail="a@b.ru" CustomerPhone="+7900"
            CashierName="Иванова" SaleLocation="зал" TaxationSystem="2" OperationType="3"
            OperationOnline="true" AutomatNumber="A-1" CashierVATIN="not sent" AgentSign="1")",
         noPositions,
         R"({"address": "addr", "buyerPhone": "+7900", "cashier": "Иванова", "place": "зал",
             "tax": 4.0, "paymentAttr": 3, "internetPayment": "true", "boxId": "A-1",
             "operations": []})"},
        {"an e-mail alone reaches the buyer", R"(CustomerEmail="a@b.ru" CustomerPhone="")",
         noPositions,
         R"({"buyerPhone": "a@b.ru", "tax": 1.0, "paymentAttr": 0, "internetPayment": "false",
             "operations": []})"},
        {"numbers read as far as they go", R"(TaxationSystem=" 5 ПСН" OperationType="2x")",
         noPositions,
         R"({"tax": 32.0, "paymentAttr": 2, "internetPayment": "false", "operations": []})"},
        {"card details only with an amount", "",
         R"(<Positions/><ElectronicPaymentInfo><ElectronicPayment Amount=""
              PaymentMethod="1" Identifiers="rrn=1"/></ElectronicPaymentInfo>)",
         R"({"tax": 1.0, "paymentAttr": 0, "internetPayment": "false", "operations": []})"},
        {"card details with an amount", "",
         R"(<Positions/><ElectronicPaymentInfo><ElectronicPayment Amount="10.00"
              Identifiers="rrn=1"/></ElectronicPaymentInfo>)",
         R"({"cardPayments": [{"amount": "10.00", "wayType": "", "ids": "rrn=1",
                               "additional": ""}],
             "tax": 1.0, "paymentAttr": 0, "internetPayment": "false", "operations": []})"},
        {"amounts of many millions go out as written", "",
         R"(<Positions><FiscalString Quantity="30000000" PriceWithDiscount="1.00"
              AmountWithDiscount="30000000.00"/></Positions><Payments Cash="30000000.00"/>)",
         R"({"cash": "30000000.00", "tax": 1.0, "paymentAttr": 0, "internetPayment": "false",
             "operations": [{"quantity": "30000000", "price": "1.00",
                             "cost": "30000000.00"}]})"},
        {"agent codes read by their leading number", "",
         R"(<Positions><FiscalString CalculationAgent=" 5"/><FiscalString CalculationAgent="+5"/>
              <FiscalString CalculationAgent="5 "/></Positions>)",
         R"({"tax": 1.0, "paymentAttr": 0, "internetPayment": "false",
             "operations": [{"agentFlag": 32.0}, {"agentFlag": 32.0}, {"agentFlag": 32.0}]})"},
        {"amounts with blanks around them go out as written", "",
         R"(<Positions><FiscalString Quantity=" 2 " PriceWithDiscount="-1,5"/></Positions>
            <Payments Cash=" 3.00"/>)",
         R"({"cash": " 3.00", "tax": 1.0, "paymentAttr": 0, "internetPayment": "false",
             "operations": [{"quantity": " 2 ", "price": "-1,5"}]})"},
        {"a taxation system that is no number reads as the general one", R"(TaxationSystem="ОСН")",
         noPositions,
         R"({"tax": 1.0, "paymentAttr": 0, "internetPayment": "false", "operations": []})"},
        {"only marked positions", "",
         R"(<Positions><FiscalString Name="m" MarkingCode="MDEx"/></Positions>)",
         R"({"tax": 1.0, "paymentAttr": 0, "internetPayment": "false", "operations": [],
             "labledOperations": [{"name": "m"}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsed objects compare equal whatever the order of their keys, and nlohmann::json treats
        // 1 and 1.0 as equal. The cases are thus free to list keys in any order, but cannot tell
        // an integer from a floating-point number; the locale test does that on the text.
        EXPECT_EQ(document(c.parameters, c.rest), nlohmann::json::parse(c.expected));
    }
}

TEST_F(ReceiptV12RequestTest, NumbersKeepTheirJsonTypesWhateverTheLocale) {
    // A host may switch the process to a locale with a decimal comma.
    const char* russian = std::setlocale(LC_ALL, "ru_RU.UTF-8");
    // Built while the locale is switched, as the number formatting inside the call is what is
    // under test. The checks come after the switch back and work on the finished string.
    const std::string text = requestText(R"(TaxationSystem="2" OperationType="1")",
                                         R"(<Positions><FiscalString CalculationAgent="1"
                                              VATRate="10"/></Positions>)");
    // The locale belongs to the whole process, so it goes back before anything else formats a
    // number, later tests included.
    std::setlocale(LC_ALL, "C");
    // setlocale returns null and changes nothing when the system lacks the locale. The checks
    // below still hold then, but prove less, hence the note in the log.
    if (russian == nullptr) {
        GTEST_LOG_(INFO) << "ru_RU.UTF-8 is not installed; checked in the C locale only";
    }
    // Taxation system 2 gives 2^2 = 4, written with a decimal point and one zero. A formatter that
    // follows the locale would write 4,0, which is no longer one JSON number.
    EXPECT_NE(text.find(R"("tax":4.0)"), std::string::npos) << text;
    // The comma in the pattern pins the end of the number: an integer 1 matches, 1.0 would not.
    EXPECT_NE(text.find(R"("paymentAttr":1,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("internetPayment":"false")"), std::string::npos) << text;
    // Agent code 1 gives 2^1 = 2, again in floating-point form, while "vatRate" below is expected
    // as the code 2 for a rate of 10.
    EXPECT_NE(text.find(R"("agentFlag":2.0)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("vatRate":2)"), std::string::npos) << text;
    // None of the values given above contains a blank, so any blank or line break found would come
    // from indented output.
    EXPECT_EQ(text.find_first_of("\n "), std::string::npos) << "compact: " << text;
}

TEST_F(ReceiptV12RequestTest, PackagesThatMustNotBeSentAreRefusedByName) {
    struct Case {
        const char* name;
        std::string package;
        // Mostly the attribute with its value exactly as the package has it, so that the user can
        // find it. Some cases also pin the place, and positions count from 1: the second
        // FiscalString is "позиция FiscalString 2".
        const char* named;  // what the refusal text must name
    };
    // Codes and amounts follow different rules. A code is read by its leading number, so " x5"
    // fails for having none, while "7" and "-5" fail for being out of range; taxation systems end
    // at 5, which is why "6 АУСН" is refused although " 5 ПСН" passes in the first test. The large
    // ones guard the power of two: 2^64 does not fit a 32-bit number, and 2^1024 is beyond the
    // largest double. An amount must be a number from end to end, blanks around it aside, so "1x",
    // "1.x" and a lone blank are refused.
    const Case cases[] = {
        {"another root", "<Check><Positions/></Check>", "CheckPackage"},
        {"no positions", "<CheckPackage><Parameters/></CheckPackage>", "Positions"},
        {"agent code that is no number",
         R"(<CheckPackage><Positions><FiscalString CalculationAgent="agent"/></Positions>
            </CheckPackage>)",
         R"(CalculationAgent="agent")"},
        {"agent code that is no number at all",
         R"(<CheckPackage><Positions><FiscalString CalculationAgent=" x5"/></Positions>
            </CheckPackage>)",
         R"(CalculationAgent=" x5")"},
        {"negative agent code",
         R"(<CheckPackage><Positions><FiscalString CalculationAgent="-5"/></Positions>
            </CheckPackage>)",
         R"(CalculationAgent="-5")"},
        {"agent code beyond the agent kinds",
         R"(<CheckPackage><Positions><FiscalString/><FiscalString CalculationAgent="7"/>
            </Positions></CheckPackage>)",
         R"(позиция FiscalString 2: CalculationAgent="7")"},
        {"price that is no number",
         R"(<CheckPackage><Positions><FiscalString PriceWithDiscount="сто"/></Positions>
            </CheckPackage>)",
         R"(PriceWithDiscount="сто")"},
        {"quantity that is no number",
         R"(<CheckPackage><Positions><FiscalString Quantity="one"/></Positions>
            </CheckPackage>)",
         R"(Quantity="one")"},
        {"payment that is no number",
         R"(<CheckPackage><Positions/><Payments Cash="500.00" Barter="n/a"/></CheckPackage>)",
         R"(Оплата: Barter="n/a")"},
        {"amount with a tail",
         R"(<CheckPackage><Positions><FiscalString AmountWithDiscount="12abc"/></Positions>
            </CheckPackage>)",
         R"(AmountWithDiscount="12abc")"},
        {"quantity with a letter after it",
         R"(<CheckPackage><Positions><FiscalString Quantity="1x"/></Positions>
            </CheckPackage>)",
         R"(Quantity="1x")"},
        {"price with a fraction that is no number",
         R"(<CheckPackage><Positions><FiscalString PriceWithDiscount="1.x"/></Positions>
            </CheckPackage>)",
         R"(PriceWithDiscount="1.x")"},
        {"blank amount",
         R"(<CheckPackage><Positions><FiscalString AmountWithDiscount=" "/></Positions>
            </CheckPackage>)",
         R"(AmountWithDiscount=" ")"},
        {"amount with a typographic minus",
         R"(<CheckPackage><Positions><FiscalString AmountWithDiscount="−5"/></Positions>
            </CheckPackage>)",
         R"(AmountWithDiscount="−5")"},
        {"payment with two separators",
         R"(<CheckPackage><Positions/><Payments Cash="1.000,00"/></CheckPackage>)",
         R"(Оплата: Cash="1.000,00")"},
        {"taxation system beyond the bits of a 32-bit number",
         R"(<CheckPackage><Parameters TaxationSystem="64"/><Positions/></CheckPackage>)",
         R"(Parameters: TaxationSystem="64")"},
        {"taxation system beyond a double",
         R"(<CheckPackage><Parameters TaxationSystem="1024"/><Positions/></CheckPackage>)",
         R"(TaxationSystem="1024")"},
        {"taxation system after the last one",
         R"(<CheckPackage><Parameters TaxationSystem="6 АУСН"/><Positions/></CheckPackage>)",
         R"(TaxationSystem="6 АУСН")"},
        {"negative taxation system",
         R"(<CheckPackage><Parameters TaxationSystem="-1"/><Positions/></CheckPackage>)",
         R"(TaxationSystem="-1")"},
        {"card amount that is no number",
         R"(<CheckPackage><Positions/><ElectronicPaymentInfo><ElectronicPayment Amount="x"/>
            </ElectronicPaymentInfo></CheckPackage>)",
         R"(Amount="x")"},
        {"product code that decodes to no text",
         R"(<CheckPackage><Positions><FiscalString><GoodCodeData EAN13="/w=="/></FiscalString>
            </Positions></CheckPackage>)",
         R"(EAN13="/w==")"},
        {"product code that decodes to no text, in a later element",
         R"(<CheckPackage><Positions><FiscalString><GoodCodeData EAN13="MTIz"/>
            <GoodCodeData GS1.M="/w=="/></FiscalString></Positions></CheckPackage>)",
         R"(GS1.M="/w==")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLDocument package;
        // The package has to be well-formed XML, or the refusal below would come from a failed
        // parse and not from the rule under test.
        ASSERT_EQ(package.Parse(c.package.c_str()), tinyxml2::XML_SUCCESS);
        try {
            const std::string request = makeProcessCheckJSON(call, package);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "sent: " << request;
        } catch (const CheckPackageError& e) {
            // Searches for a part of the message, which leaves the wording around the named item
            // free to change.
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

TEST_F(ReceiptV12RequestTest, OutputDocumentCarriesTheFiscalData) {
    // Names in their order, each with its value; no value: not checked (the
    // date of a missing "dt" is whatever the date helpers make of it).
    using Attributes = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // What an answer without usable data yields: numbers become "0" and texts become empty, but
    // each attribute is still written.
    const Attributes defaults = {{"ShiftNumber", "0"},           {"DateTime", std::nullopt},
                                 {"CheckNumber", "0"},           {"ShiftClosingCheckNumber", "0"},
                                 {"AddressSiteInspections", ""}, {"FiscalSign", ""}};
    struct Case {
        const char* name;
        const char* answer;
        Attributes expected;
    };
    // The first case shows which field feeds which attribute: "docNumber" 1187 becomes CheckNumber
    // and "receipt" 23 becomes ShiftClosingCheckNumber. The time loses its trailing Z. In the
    // second case the text "41" is not converted to the number 41 but counts as missing, so
    // ShiftNumber is "0".
    const Case cases[] = {
        {"a registered receipt",
         R"({"result":0,"document":{"cycle":41,"dt":"2024-03-05T10:20:30Z","docNumber":1187,
             "receipt":23,"ftsSite":"www.nalog.gov.ru","fiscalCode":"3522746513"}})",
         {{"ShiftNumber", "41"},
          {"DateTime", "2024-03-05T10:20:30"},
          {"CheckNumber", "1187"},
          {"ShiftClosingCheckNumber", "23"},
          {"AddressSiteInspections", "www.nalog.gov.ru"},
          {"FiscalSign", "3522746513"}}},
        {"fields of the wrong type read as missing",
         R"({"result":0,"document":{"cycle":"41","docNumber":null,"receipt":"2","ftsSite":7,
             "fiscalCode":["x"]}})",
         defaults},
        {"no document", R"({"result":0})", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = makeCheckDocOutV12(Json::parse(c.answer));
        // rfind with position 0 can match only at the very start, so this is a prefix test:
        // nothing may stand before the XML declaration.
        EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0U) << out;
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.Parse(out.c_str()), tinyxml2::XML_SUCCESS) << out;
        const tinyxml2::XMLElement* root = doc.RootElement();
        ASSERT_STREQ(root->Name(), "DocumentOutputParameters");
        const tinyxml2::XMLElement* parameters = root->FirstChildElement("Parameters");
        // Fatal, because the loop below dereferences the pointer.
        ASSERT_NE(parameters, nullptr);
        Attributes actual;
        // tinyxml2 keeps attributes in the order of the text, so comparing by index also checks
        // their order.
        for (auto* a = parameters->FirstAttribute(); a != nullptr; a = a->Next()) {
            actual.emplace_back(a->Name(), a->Value());
        }
        // Fatal as well: with equal sizes the index below is valid in both lists.
        ASSERT_EQ(actual.size(), c.expected.size()) << out;
        for (std::size_t i = 0; i < actual.size(); ++i) {
            EXPECT_EQ(actual[i].first, c.expected[i].first);
            // An expected value of nullopt skips only the value; the name and its place have been
            // checked by then.
            if (c.expected[i].second) {
                EXPECT_EQ(actual[i].second, c.expected[i].second) << actual[i].first;
            }
        }
    }
}

}  // namespace
