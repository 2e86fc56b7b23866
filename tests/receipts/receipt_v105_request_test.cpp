// What ProcessCheck sends to the format 1.05 service: the receipt's props in
// their order, the text lines, barcodes and positions of the package, the path.
#include <string>
#include <vector>

#include "receipt_v105_fixture.h"

namespace receipt_v105_test {
namespace {

// Drives ProcessCheck with small XML packages and compares an outline of the request that reached
// the fake register with a literal string. A test fills a table of cases; a helper or the loop
// wraps the case's fragment into a CheckPackage, sends it through the add-in, and the recorded
// body is flattened by requestOutline or positionProps. The register and the add-in live in the
// fixture and are shared by the cases of one test, so recorded requests are cleared before each
// send and a setting that differs between cases is set again for each.
class ReceiptV105RequestTest : public ReceiptV105Test {
  protected:
    // The outline of what reached the register for a package with these
    // Parameters attributes, Payments attributes and positions.
    std::string sent(const std::string& parameters, const std::string& payments = "",
                     bool notPrint = false) {
        // Starts the count from zero, so that a count of 1 below can only mean the package sent
        // here.
        reg.clearRequests();
        const std::string package = "<CheckPackage><Parameters " + parameters +
                                    "/><Positions/><Payments " + payments + "/></CheckPackage>";
        // A refused package is reported but doesn't stop the helper; the caller's comparison then
        // fails as well, with the case's trace in the message.
        EXPECT_TRUE(send(package, notPrint).retBool()) << addin().lastError().text;
        // The last request is read only when there was exactly one; none or several give "no
        // request", which matches no expected outline.
        return reg.requestCount() == 1 ? requestOutline(reg.lastRequest().body) : "no request";
    }

    std::vector<std::string> positions(const std::string& positionsXml,
                                       const std::string& parameters = "") {
        // Works as sent() does, but puts the XML between the Positions tags and leaves Payments
        // out. The result has one string per position, text line or barcode, in the order they
        // were sent.
        reg.clearRequests();
        const std::string package = "<CheckPackage><Parameters " + parameters + "/><Positions>" +
                                    positionsXml + "</Positions></CheckPackage>";
        EXPECT_TRUE(send(package).retBool()) << addin().lastError().text;
        return reg.requestCount() == 1 ? positionProps(reg.lastRequest().body)
                                       : std::vector<std::string>{"no request"};
    }
};

// Pins the receipt-level props as one string, so a missing, extra or moved prop fails the
// comparison. The props keep a fixed order of their own: the second case lists the payment
// attributes from CashProvision to Cash, yet 1031, the Cash sum, comes out first and 1217, the
// CashProvision sum, last.
TEST_F(ReceiptV105RequestTest, ReceiptPropsFollowTheirRulesAndOrder) {
    struct Case {
        const char* name;
        bool equiring;
        bool notPrint;
        std::string parameters;
        std::string payments;
        std::string expected;
    };
    // Sums go out as whole hundredths, with a point or a comma accepted: "123.45" gives 12345,
    // "100,5" gives 10050, "10" gives 1000. An absent payment gives no prop, while a zero one
    // gives value 0. Tag 1055 is a bit, 1 shifted by TaxationSystem: "1" gives 2, "5" gives 32,
    // and a missing or non-numeric value counts as 0 and gives 1. Tag 1008 takes the e-mail, or
    // the phone when the e-mail is empty.
    const Case cases[] = {
        {"nothing given", false, false, "", "",
         "document{sessionId[ID] print[1] data{type fiscprops{prop(tag=1021,value=) "
         "prop(tag=1008,value=) prop(tag=1054,value=) prop(tag=1055,value=1)}}}"},
        {"everything, electronic only, no bank terminal", false, true,
         R"(OperationType="2" PaymentType="2" CashierName="Иванова Анна" TaxationSystem="1"
            CustomerEmail="buyer@example.com" CustomerPhone="+79990001122")",
         R"(CashProvision="3" Credit="0" AdvancePayment="100,5" ElectronicPayment="10"
            Cash="123.45")",
         "document{sessionId[ID] print[0] data{type[2] fiscprops{prop(tag=1031,value=12345) "
         "prop(tag=1081,value=1000) prop(tag=1215,value=10050) prop(tag=1216,value=0) "
         "prop(tag=1217,value=300) prop(tag=1021,value=Иванова Анна) "
         "prop(tag=1008,value=buyer@example.com) prop(tag=1054,value=2) "
         "prop(tag=1055,value=2)}}}"},
        {"with a bank terminal: its credentials, and the card sum under its own tag", true, false,
         R"(CustomerEmail="" CustomerPhone="+79990001122" TaxationSystem="5")",
         R"(ElectronicPayment="250.00")",
         "document{sessionId[ID] print[1] bankLogin[terminal] bankPassword[S3cr3t-pass] "
         "data{type fiscprops{prop(tag=51081,value=25000) prop(tag=1021,value=) "
         "prop(tag=1008,value=+79990001122) prop(tag=1054,value=) prop(tag=1055,value=32)}}}"},
        {"a taxation system that is no number reads as the general one", false, false,
         R"(TaxationSystem="УСН")", "",
         "document{sessionId[ID] print[1] data{type fiscprops{prop(tag=1021,value=) "
         "prop(tag=1008,value=) prop(tag=1054,value=) prop(tag=1055,value=1)}}}"},
    };
    // The credentials are set for the whole table, so the cases with equiring off also show that
    // stored credentials stay out of the request.
    ASSERT_TRUE(addin().setParameter("bankLogin", "terminal"));
    ASSERT_TRUE(addin().setParameter("bankPassword", "S3cr3t-pass"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting outlives a case: without this line the last case would inherit equiring from
        // the one before it and its outline would gain the bank fields.
        ASSERT_TRUE(addin().setParameter("equiring", c.equiring));
        EXPECT_EQ(sent(c.parameters, c.payments, c.notPrint), c.expected);
    }
    // The bank password went to the register and nowhere else.
    EXPECT_EQ(logText().find("S3cr3t-pass"), std::string::npos);
    // Shows that the request was logged with the password masked; without this check, the absence
    // tested above could also mean that nothing was logged.
    EXPECT_NE(logText().find("<bankPassword>***</bankPassword>"), std::string::npos);
}

// Props of a position follow the order in which its attributes are written: the second case puts
// VATRate before the price, so 1199 precedes 1079 there, the reverse of the first case.
TEST_F(ReceiptV105RequestTest, PositionAttributesBecomePropsInTheirOrder) {
    // Opens every position, ahead of its own attributes. These packages name no vendor for the
    // receipt, so the props are present with empty values and aren't left out.
    const std::string vendor =
        "prop(tag=1224){fiscprops{prop(tag=1171,value=) prop(tag=1225,value=)}} "
        "prop(tag=1226,value=) ";
    struct Case {
        const char* name;
        std::string positions;
        std::vector<std::string> expected;
    };
    // VATRate is turned into a code ("10/110" gives 4, "none" gives 6), and a value without a
    // code, such as "20%", passes as written. Prices become hundredths, sign included: "-0.05"
    // gives -5, and an empty amount stays empty. Quantity isn't converted. A barcode of an
    // unlisted or missing type is still sent, with an empty tag. Each GoodCodeData adds its own
    // 1162, and the MarkingCode attribute of the position adds none.
    const Case cases[] = {
        {"every known attribute; the others give nothing",
         R"(<FiscalString Name="Чай" PriceWithDiscount="100.50" Quantity="2.000"
              AmountWithDiscount="201.00" DiscountAmount="1" Department="2" VATRate="10/110"
              VATAmount="18.27" PaymentMethod="4" CalculationSubject="1" CalculationAgent="5"
              MeasureOfQuantity="шт" FractionalQuantity="1/3" MarkingCode="MDE=" CountryOfOrigin="643"
              CustomsDeclaration="1" AdditionalAttribute="a" ExciseAmount="0" Unknown="u"/>)",
         {"prop(tag=1059){fiscprops{" + vendor +
          "prop(tag=1030,value=Чай) prop(tag=1079,value=10050) prop(tag=1023,value=2.000) "
          "prop(tag=1043,value=20100) prop(tag=1199,value=4) prop(tag=1214,value=4) "
          "prop(tag=1212,value=1) prop(tag=1197,value=шт)}}"}},
        {"VAT codes, a comma, an empty amount",
         R"(<FiscalString VATRate="none" PriceWithDiscount="12,5" AmountWithDiscount=""/>
            <FiscalString VATRate="20%" PriceWithDiscount="-0.05"/>)",
         {"prop(tag=1059){fiscprops{" + vendor +
              "prop(tag=1199,value=6) prop(tag=1079,value=1250) prop(tag=1043,value=)}}",
          "prop(tag=1059){fiscprops{" + vendor +
              "prop(tag=1199,value=20%) prop(tag=1079,value=-5)}}"}},
        {"text lines and barcodes stay between the positions around them",
         R"(<TextString Text="Дисконтная карта: 00002345"/><FiscalString Name="a"/>
            <Barcode BarcodeType="QR" Barcode="https://example.com/q"/>
            <Barcode BarcodeType="EAN8" Barcode="1"/><Barcode BarcodeType="CODE39" Barcode="2"/>
            <Barcode Barcode="3" BarcodeType="EAN13"/><FiscalString Name="b"/>
            <Barcode BarcodeType="PDF417" Barcode="4"/><Barcode/><TextString/>)",
         {"prop(tag=3005,value=Дисконтная карта: 00002345)",
          "prop(tag=1059){fiscprops{" + vendor + "prop(tag=1030,value=a)}}",
          "prop(tag=3006,value=https://example.com/q)", "prop(tag=3012,value=1)",
          "prop(tag=3007,value=2)", "prop(tag=3015,value=3)",
          "prop(tag=1059){fiscprops{" + vendor + "prop(tag=1030,value=b)}}", "prop(tag=,value=4)",
          "prop(tag=,value=)", "prop(tag=3005,value=)"}},
        {"marking codes of GoodCodeData go out undecoded, after the attributes",
         R"(<FiscalString Name="Кроссовки"><GoodCodeData EAN13="NDYw" MarkingCode="MDEwNDY="/>
              <VendorData VendorName="not read here"/><GoodCodeData MarkingCode="MDIx"/>
            </FiscalString>)",
         {"prop(tag=1059){fiscprops{" + vendor +
          "prop(tag=1030,value=Кроссовки) prop(tag=1162,value=MDEwNDY=) "
          "prop(tag=1162,value=MDIx)}}"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Vectors are compared element by element, so a barcode that moved past a neighbouring
        // position fails just as a lost one does.
        EXPECT_EQ(positions(c.positions), c.expected);
    }
}

// Agent and vendor data stand once under Parameters and must be repeated in both positions, before
// the position's own props. The props have a fixed order: the operation is written before the
// phone in AgentData, but 1073, the phone, comes first.
TEST_F(ReceiptV105RequestTest, ReceiptAgentAndVendorGoIntoEveryPosition) {
    const std::string agentData =
        R"(<AgentData PayingAgentOperation="Перевод" PayingAgentPhone="+79001"
              ReceivePaymentsOperatorPhone="+79002"/>
           <VendorData VendorPhone="+79003" VendorName="ООО «Поставщик»" VendorVATIN="7707083893"/>)";
    const std::string agent =
        "prop(tag=1223){fiscprops{prop(tag=1073,value=+79001) prop(tag=1044,value=Перевод) "
        "prop(tag=1074,value=+79002)}} ";
    const std::string vendor =
        "prop(tag=1224){fiscprops{prop(tag=1171,value=+79003) "
        "prop(tag=1225,value=ООО «Поставщик»)}} prop(tag=1226,value=7707083893) ";
    struct Case {
        const char* agentSign;
        std::string expectedStart;
    };
    // Tag 1222 is 1 shifted by AgentSign: "0" gives 1, "3" gives 8, "6" gives 64. An empty sign
    // drops the agent's data along with the tag, while the vendor's props remain.
    const Case cases[] = {
        {"0", "prop(tag=1222,value=1)[БАНК. ПЛ. АГЕНТ] " + agent},
        {"3", "prop(tag=1222,value=8)[ПЛ. СУБАГЕНТ] " + agent},
        {"6", "prop(tag=1222,value=64)[АГЕНТ] " + agent},
        // An unknown kind still carries the agent's data.
        {"7", agent},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agentSign);
        reg.clearRequests();
        // Built by hand because AgentData and VendorData are children of Parameters, which the
        // helpers write as an empty element.
        const std::string package = std::string(R"(<CheckPackage><Parameters AgentSign=")") +
                                    c.agentSign + "\">" + agentData +
                                    R"(</Parameters><Positions><FiscalString Name="a"/>
            <FiscalString Name="b"/></Positions></CheckPackage>)";
        ASSERT_TRUE(send(package).retBool()) << addin().lastError().text;
        EXPECT_EQ(positionProps(reg.lastRequest().body),
                  (std::vector<std::string>{"prop(tag=1059){fiscprops{" + c.expectedStart + vendor +
                                                "prop(tag=1030,value=a)}}",
                                            "prop(tag=1059){fiscprops{" + c.expectedStart + vendor +
                                                "prop(tag=1030,value=b)}}"}));
    }
}

// An empty identifier removes the whole query, not just its value. A non-empty one is
// percent-encoded, so "1&print=0" stays a single value and can't add a print parameter.
TEST_F(ReceiptV105RequestTest, PathCarriesTheClientOnlyWhenOneIsSet) {
    struct Case {
        const char* clientId;
        const char* expected;
    };
    const Case cases[] = {
        {"507416", "/fiscalcheck.xml?clientid=507416"},
        {"", "/fiscalcheck.xml"},
        {"1&print=0", "/fiscalcheck.xml?clientid=1%26print%3D0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clientId);
        // The connection form is the host's only way to an empty identifier.
        std::string value = c.clientId;
        // A bare ampersand would make the form malformed XML. No identifier in the table has more
        // than one, so replacing the first is enough.
        if (const auto at = value.find('&'); at != std::string::npos) {
            value.replace(at, 1, "&amp;");
        }
        ASSERT_TRUE(addin()
                        .call("ConnectEquipment",
                              {Arg::out(), Arg::text("ККТ"),
                               Arg::text(R"(<Parameters><Parameter Name="BasicURL" Value=")" +
                                         reg.baseUrl() +
                                         R"("/><Parameter Name="ClientID" Value=")" + value +
                                         R"("/></Parameters>)")})
                        .retBool());
        // Leaves only the request of the check sent next, whatever connecting may have sent.
        reg.clearRequests();
        ASSERT_TRUE(send("<CheckPackage><Positions/></CheckPackage>").retBool());
        const RecordedRequest request = reg.lastRequest();
        EXPECT_EQ(request.method, "POST");
        // Compares the complete target, path and query together, so a stray parameter would show.
        EXPECT_EQ(request.target, c.expected);
        EXPECT_EQ(request.header("Content-Type"), "application/xml");
    }
}

}  // namespace
}  // namespace receipt_v105_test
