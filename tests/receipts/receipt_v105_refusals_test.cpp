// Check packages that the format 1.05 receipt refuses before anything is sent:
// here the driver itself turns amounts into kopecks, and a fiscal document with
// a wrong amount is worse than none.
#include <string>

#include "receipt_v105_fixture.h"

using namespace velto;

namespace receipt_v105_test {
namespace {

// These tests feed the add-in check packages it must turn down and look at both sides of each
// refusal. The host side is one table: the call itself goes through, returns false, leaves its
// output parameter empty and sets error code 3 with a text that names the offending element and
// value. The register side is a single request count taken after the loop, so one package that
// slips through fails the whole test. The cases share one add-in and one fake register.
class ReceiptV105RefusalsTest : public ReceiptV105Test {};

// The rest argument lands after Positions as its sibling, which is where Payments and
// ElectronicPaymentInfo are read from; putting them inside positions would test something else.
std::string withPositions(const std::string& positions, const std::string& rest = "") {
    return "<CheckPackage><Parameters OperationType=\"1\"/><Positions>" + positions +
           "</Positions>" + rest + "</CheckPackage>";
}

TEST_F(ReceiptV105RefusalsTest, BrokenPackagesNeverReachTheRegister) {
    struct Case {
        const char* name;
        std::string package;
        std::string text;  // "...": only the start is compared
    };
    // The number in a message counts FiscalString elements only: the bad amount 12.3.4 sits in the
    // fourth child of Positions but is reported as FiscalString 2. The amount 30000000.00 is a
    // well-formed number, yet it makes 3000000000 kopecks, more than a signed 32-bit integer holds
    // (2147483647), so it has a message of its own. The references to D800 and DC00 are halves of
    // surrogate pairs and stand for no character.
    const Case cases[] = {
        {"not XML", "<CheckPackage><Positions></CheckPackage>",
         "ProcessCheck XML parse error: ..."},
        {"empty text", "", "ProcessCheck XML parse error: ..."},
        {"another root", "<Document><Positions/></Document>",
         "ProcessCheck: в пакете чека нет корневого элемента CheckPackage (найден Document)"},
        {"no positions", R"(<CheckPackage><Parameters OperationType="1"/></CheckPackage>)",
         "ProcessCheck: в пакете чека нет элемента Positions"},
        {"payment sum that is no number",
         withPositions(R"(<FiscalString PriceWithDiscount="1"/>)",
                       R"(<Payments Cash="1" ElectronicPayment="12abc"/>)"),
         "ProcessCheck: Оплата: ElectronicPayment=\"12abc\" не является суммой денег"},
        {"empty price", withPositions(R"(<FiscalString Name="a" PriceWithDiscount=""/>)"),
         "ProcessCheck: позиция FiscalString 1: PriceWithDiscount=\"\" не является числом"},
        {"price with a letter", withPositions(R"(<FiscalString PriceWithDiscount="1O0"/>)"),
         "ProcessCheck: позиция FiscalString 1: PriceWithDiscount=\"1O0\" не является числом"},
        {"amount that is no number",
         withPositions(R"(<TextString Text="x"/><FiscalString AmountWithDiscount="1"/>
                          <Barcode/><FiscalString AmountWithDiscount="12.3.4"/>)"),
         "ProcessCheck: позиция FiscalString 2: AmountWithDiscount=\"12.3.4\" не является числом"},
        {"quantity with its unit", withPositions(R"(<FiscalString Quantity="1 шт"/>)"),
         "ProcessCheck: позиция FiscalString 1: Quantity=\"1 шт\" не является числом"},
        {"empty quantity", withPositions(R"(<FiscalString Quantity=""/>)"),
         "ProcessCheck: позиция FiscalString 1: Quantity=\"\" не является числом"},
        {"amount too large for kopecks",
         withPositions(R"(<FiscalString AmountWithDiscount="30000000.00"/>)"),
         "ProcessCheck: позиция FiscalString 1: AmountWithDiscount=\"30000000.00\" не помещается "
         "в сумму в копейках"},
        {"position name that cannot go out as text",
         withPositions(R"(<FiscalString Name="a&#xD800;" Quantity="1" PriceWithDiscount="1"/>)"),
         "ProcessCheck: FiscalString: Name=\"a..."},
        {"card detail that cannot go out as text",
         withPositions(R"(<FiscalString Quantity="1" PriceWithDiscount="1"/>)",
                       R"(<Payments ElectronicPayment="1"/><ElectronicPaymentInfo>
                            <ElectronicPayment Amount="1" Identifiers="&#xDC00;"/>
                          </ElectronicPaymentInfo>)"),
         "ProcessCheck: ElectronicPayment: Identifiers=\"..."},
        {"taxation system outside the known ones",
         R"(<CheckPackage><Parameters TaxationSystem="6"/><Positions/></CheckPackage>)",
         "ProcessCheck: Parameters: TaxationSystem=\"6\" не является системой налогообложения от "
         "0 до 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CallResult r = send(c.package);
        // A refusal is not a failed call: ok stays true and only the returned value says no.
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(3), VTYPE_EMPTY);
        const auto error = addin().lastError();
        EXPECT_EQ(error.code, 3);
        // Texts that end in parser wording or unprintable bytes are cut at the dots; a text
        // without dots must match in full.
        const auto dots = c.text.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(error.text, c.text);
        } else {
            // If the actual text is shorter than the prefix, substr returns what there is and the
            // comparison fails without throwing.
            EXPECT_EQ(error.text.substr(0, dots), c.text.substr(0, dots)) << error.text;
        }
    }
    EXPECT_EQ(reg.requestCount(), 0U);
}

}  // namespace
}  // namespace receipt_v105_test
