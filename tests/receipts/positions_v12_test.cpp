// Positions and check-level objects of the format 1.2 receipt request, built
// in-process from small check packages.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "receipts/receipt_v12.h"
#include "records/call.h"
#include "support/test_host.h"

using namespace velto;

namespace {

// Objects compared without regard to member order: the register reads members
// by name.
nlohmann::json unordered(const Json& value) {
    return nlohmann::json::parse(value.dump());
}
nlohmann::json unordered(const char* text) {
    return nlohmann::json::parse(text);
}

class PositionsV12Test : public velto::test::TempDirTest {
  protected:
    // The package's translation for one flag.
    nlohmann::json positions(const std::string& positionsXml, bool labeled) {
        tinyxml2::XMLDocument package;
        const std::string xml = "<CheckPackage><Positions>" + positionsXml +
                                "</Positions><Payments Cash=\"1\"/></CheckPackage>";
        EXPECT_EQ(package.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        return unordered(processCheckPositions(call, package, labeled));
    }

    nlohmann::json onePosition(const std::string& fiscalString) {
        const nlohmann::json all = positions(fiscalString, false);
        EXPECT_EQ(all.size(), 1U);
        return all.empty() ? nlohmann::json() : all[0];
    }

    Session session;
    Call call{session};
};

TEST_F(PositionsV12Test, EveryKnownAttributeAndChildBecomesItsMember) {
    const nlohmann::json position = onePosition(R"(
        <FiscalString Name="Чай «Липтон» 25 пак." Quantity="1.000" PriceWithDiscount="129,90"
            AmountWithDiscount="129,90" DiscountAmount="10.00" Department="3" VATRate="20/120"
            VATAmount="21.65" PaymentMethod="4" CalculationSubject="1" CalculationAgent="6"
            MeasureOfQuantity="0" FractionalQuantity="ignored" CountryOfOrigin="356"
            CustomsDeclaration="10130010/010124/0001234" AdditionalAttribute="доп"
            ExciseAmount="0.00" UnknownToTheDriver="x">
          <FractionalQuantity Numerator="1" Denominator="3"/>
          <AgentData AgentOperation="op" AgentPhone="+7001,+7002" AcquirerOperatorPhone="+7003"
              PaymentProcessorPhone="+7004" AcquirerOperatorName="name" AcquirerOperatorAddress="addr"
              AcquirerOperatorINN="7707083893" AgentSign="not carried"/>
          <VendorData VendorPhone="+7005" VendorName="ООО «Чай»" VendorINN="5001000001"/>
          <GoodCodeData EAN13="NDYwMDQzOTAwMTIzNA=="/>
          <IndustryAttribute IdentifierFOIV="012" DocumentDate="01.02.2024" DocumentNumber="7"
              AttributeValue="a=b"/>
          <SomethingElse Value="ignored"/>
        </FiscalString>)");
    EXPECT_EQ(position, unordered(R"({
        "name": "Чай «Липтон» 25 пак.", "quantity": "1.000", "price": "129,90",
        "cost": "129,90", "vatRate": 3, "costVat": "21.65", "paymentType": "4", "type": "1",
        "agentFlag": 64.0, "unit": "0", "countryCode": "356",
        "declarationNumber": "10130010/010124/0001234", "additionalParam": "доп",
        "exciseTax": "0.00",
        "fraction": {"nominator": "1", "denominator": "3"},
        "agentData": {"bankOperation": "op", "agentPhones": ["+7001", "+7002"],
                      "operatorPhones": ["+7003"], "paysOperatorPhones": ["+7004"],
                      "operatorName": "name", "operatorAddress": "addr",
                      "operatorINN": "7707083893"},
        "providerData": {"phones": ["+7005"], "name": "ООО «Чай»"},
        "providerInn": "5001000001",
        "productCode": {"type": 1302, "data": "4600439001234"},
        "industryProperties": {"fedId": "012", "date": "01.02.2024", "docNumber": "7",
                               "value": "a=b"}})"));
}

TEST_F(PositionsV12Test, AttributeRules) {
    struct Case {
        const char* name;
        const char* fiscalString;
        const char* expected;
    };
    const Case cases[] = {
        {"VAT amount 0 means none", R"(<FiscalString VATAmount="0"/>)", "{}"},
        {"VAT amount 0.00 is a real zero", R"(<FiscalString VATAmount="0.00"/>)",
         R"({"costVat": "0.00"})"},
        {"empty VAT amount", R"(<FiscalString VATAmount=""/>)", "{}"},
        {"VAT rate outside the table", R"(<FiscalString VATRate="20%"/>)", "{}"},
        {"VAT rate names are case-sensitive", R"(<FiscalString VATRate="None"/>)", "{}"},
        {"agent code 0", R"(<FiscalString CalculationAgent="0"/>)", R"({"agentFlag": 1.0})"},
        {"no agent", R"(<FiscalString CalculationAgent=""/>)", "{}"},
        {"empty strings are still copied", R"(<FiscalString Name="" Quantity=""/>)",
         R"({"name": "", "quantity": ""})"},
        {"phones split unchanged, empty pieces kept, no trailing piece",
         R"(<FiscalString><AgentData AgentPhone=" +7001,,+7002,"/></FiscalString>)",
         R"({"agentData": {"agentPhones": [" +7001", "", "+7002"]}})"},
        {"an empty phone list is still sent",
         R"(<FiscalString><AgentData AgentPhone=""/></FiscalString>)",
         R"({"agentData": {"agentPhones": []}})"},
        {"vendor INN alone goes to the position only",
         R"(<FiscalString><VendorData VendorINN="5001000001"/></FiscalString>)",
         R"({"providerInn": "5001000001"})"},
        {"empty children add nothing",
         R"(<FiscalString><AgentData/><VendorData/><GoodCodeData/><IndustryAttribute/>
            <FractionalQuantity/></FiscalString>)",
         "{}"},
        {"the last known product code wins",
         R"(<FiscalString><GoodCodeData EAN13="NDYwMDQzOTAwMTIzNA==" Unknown="MQ=="
            GS1.M="MDEwNDYwNzAzNTIwMDAxMjIxNWZLejh1alJTbkJLcB05MUVFMTA="/></FiscalString>)",
         R"({"productCode": {"type": 1305,
                             "data": "0104607035200012215fKz8ujRSnBKp\u001d91EE10"}})"},
        {"only unknown product codes",
         R"(<FiscalString><GoodCodeData StampType="02" GTIN="4600439001234"/></FiscalString>)",
         "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(onePosition(c.fiscalString), unordered(c.expected));
    }
}

TEST_F(PositionsV12Test, VatRatesAndProductCodesMapToTheRegistersCodes) {
    const std::pair<const char*, int> rates[] = {
        {"none", 6},  {"20", 1},     {"18", 1},     {"10", 2},      {"0", 5},
        {"5", 7},     {"7", 8},      {"20/120", 3}, {"18/118", 3},  {"10/110", 4},
        {"5/105", 9}, {"7/107", 10}, {"22", 11},    {"22/122", 12},
    };
    for (const auto& [text, code] : rates) {
        SCOPED_TRACE(text);
        EXPECT_EQ(onePosition(std::string("<FiscalString VATRate=\"") + text + "\"/>"),
                  (nlohmann::json{{"vatRate", code}}));
    }
    const std::pair<const char*, int> kinds[] = {
        {"NotIdentified", 1300},
        {"EAN8", 1301},
        {"EAN13", 1302},
        {"ITF14", 1303},
        {"GS1.0", 1304},
        {"GS1.M", 1305},
        {"KMK", 1306},
        {"MI", 1307},
        {"EGAIS20", 1308},
        {"EGAIS30", 1309},
        {"F1", 1320},
        {"F2", 1321},
        {"F3", 1322},
        {"F4", 1323},
        {"F5", 1324},
        {"F6", 1325},
    };
    for (const auto& [name, code] : kinds) {
        SCOPED_TRACE(name);
        const auto position = onePosition(std::string("<FiscalString><GoodCodeData ") + name +
                                          "=\"MTIz\"/></FiscalString>");
        EXPECT_EQ(position, (nlohmann::json{{"productCode", {{"type", code}, {"data", "123"}}}}));
    }
}

TEST_F(PositionsV12Test, MarkedAndUnmarkedPositionsSplitInPackageOrder) {
    // "MDEx" and "MDIy" are the codes 011 and 022; only 011 was checked before.
    call.marking().storeCheckResult("011", R"({"rawLabel":"011","reqResult":1,"st2109":1})");
    const std::string package = R"(
        <FiscalString Name="u1"/>
        <FiscalString Name="m1" MarkingCode="MDEx"/>
        <TextString Text="a line"/>
        <FiscalString Name="u2"/>
        <Barcode Type="EAN13" ValueBase64="MTIz"/>
        <FiscalString Name="m2" MarkingCode="MDIy"/>)";

    EXPECT_EQ(positions(package, false), unordered(R"([{"name": "u1"}, {"name": "u2"}])"));
    EXPECT_EQ(positions(package, true), unordered(R"([
        {"name": "m1",
         "labelCheckResult": {"rawLabel": "011", "reqResult": 1, "st2109": 1}},
        {"name": "m2"}])"));
    EXPECT_TRUE(logHas("labelsCheckResults found mark=MDEx"));
    EXPECT_TRUE(logHas("labelCheckResult NOT found mark=MDIy"));
    // Receipts only read the stored results.
    EXPECT_EQ(call.marking().checkResults().size(), 1U);
}

TEST_F(PositionsV12Test, CheckLevelObjectsReadTheFirstElementOfTheirName) {
    struct Case {
        const char* name;
        Json (*build)(const Call&, const tinyxml2::XMLDocument&);
        const char* parameters;
        const char* expected;
    };
    const Case cases[] = {
        {"buyer, only the first element", makeBuyerInfoJSON,
         R"(<CustomerDetail Info="ИП Петров" INN="500100732259" DateOfBirth="01.02.1980"
              Citizenship="643" DocumentTypeCode="21" DocumentData="4510 123456"
              Address="Москва" Extra="x"/>
            <CustomerDetail Info="second" INN="1"/>)",
         R"({"name": "ИП Петров", "inn": "500100732259", "birthDay": "01.02.1980",
             "citizenship": "643", "docCode": "21", "docData": "4510 123456",
             "address": "Москва"})"},
        {"industry attribute", makeIndustryAttributeJSON,
         R"(<IndustryAttribute IdentifierFOIV="030" DocumentDate="21.11.2023"
              DocumentNumber="1944" AttributeValue="mode=2"/>)",
         R"({"fedId": "030", "date": "21.11.2023", "docNumber": "1944", "value": "mode=2"})"},
        {"operational attribute", makeOperationalAttributeJSON,
         R"(<OperationalAttribute DateTime="2024-03-05T10:15:00" OperationID="1"
              OperationData="d"/>)",
         R"({"dt": "2024-03-05T10:15:00", "code": "1", "data": "d"})"},
        {"correction on the seller's own initiative", makeCorrectionDataJSON,
         R"(<CorrectionData Type="0" Date="2024-02-28T00:00:00" Number="17" Description="x"/>)",
         R"({"isIndependent": "1", "date": "2024-02-28T00:00:00", "docNumber": "17"})"},
        {"correction by an order", makeCorrectionDataJSON, R"(<CorrectionData Type="1"/>)",
         R"({"isIndependent": "0"})"},
        {"an empty element", makeBuyerInfoJSON, "<CustomerDetail/>", "{}"},
        {"no element", makeCorrectionDataJSON, R"(<AgentData Type="0"/>)", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tinyxml2::XMLDocument package;
        const std::string xml = std::string("<CheckPackage><Parameters CashierName=\"a\">") +
                                c.parameters + "</Parameters><Positions/></CheckPackage>";
        ASSERT_EQ(package.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
        EXPECT_EQ(unordered(c.build(call, package)), unordered(c.expected));
    }
}

}  // namespace
