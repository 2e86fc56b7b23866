#include "receipts/payments.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "records/call.h"
#include "records/last_error.h"

using namespace velto;

namespace {

using Props = std::vector<std::pair<std::string, std::string>>;

class PaymentsTest : public ::testing::Test {
  protected:
    // A call whose settings say whether a bank terminal stands beside the register.
    Call& withEquiring(bool on) {
        call_.emplace(session_);
        call_->settings().equiring = on;
        return *call_;
    }
    LastErrorRecord lastError() const { return session_.lastError().get(); }

    Session session_;
    std::optional<Call> call_;

    // Returns the caller's document so that parsing fits inside the call under test. The caller
    // must keep the document alive. Bad XML is reported but does not stop the test.
    static tinyxml2::XMLDocument& parse(tinyxml2::XMLDocument& doc, const std::string& xml) {
        EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS) << xml;
        return doc;
    }

    static Props propsOf(const tinyxml2::XMLElement* fiscprops) {
        Props props;
        for (auto* p = fiscprops->FirstChildElement(); p; p = p->NextSiblingElement()) {
            EXPECT_STREQ(p->Name(), "prop");
            const char* tag = p->Attribute("tag");
            const char* value = p->Attribute("value");
            props.emplace_back(tag ? tag : "<none>", value ? value : "<none>");
        }
        return props;
    }
};

TEST_F(PaymentsTest, SumsOfFormat12GoIntoDocumentAsTheHostWroteThem) {
    struct Case {
        const char* name;
        bool equiring;
        std::string package;
        const char* rootName;
        Json expected;  // the whole request afterwards
    };
    const std::string all =
        R"(<CheckPackage><Payments Cash="500.00" ElectronicPayment="250,5" PrePayment="1"
            PostPayment="0" Barter="7.25"/></CheckPackage>)";
    const Case cases[] = {
        {"every sum, no bank terminal", false, all, "CheckPackage",
         Json::parse(R"({"document":{"existing":1,"cash":"500.00","card":"250,5","prepay":"1",
                         "postpay":"0","barter":"7.25"}})")},
        {"the terminal reports the card sum itself", true, all, "CheckPackage",
         Json::parse(R"({"document":{"existing":1,"cash":"500.00","prepay":"1","postpay":"0",
                         "barter":"7.25"}})")},
        {"empty and absent sums are left out", false,
         R"(<CheckPackage><Payments Cash="" ElectronicPayment="250.00"/></CheckPackage>)",
         "CheckPackage", Json::parse(R"({"document":{"existing":1,"card":"250.00"}})")},
        {"no Payments element", false, "<CheckPackage><Parameters/></CheckPackage>", "CheckPackage",
         Json::parse(R"({"document":{"existing":1}})")},
        {"the sums are read under the given root only", false, all, "Other",
         Json::parse(R"({"document":{"existing":1}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call& call = withEquiring(c.equiring);
        tinyxml2::XMLDocument doc;
        Json request = {{"document", {{"existing", 1}}}};
        getPaysSummsFromCheckPackageV12(call, parse(doc, c.package), request, c.rootName);
        EXPECT_EQ(request, c.expected);
        // Members keep the order of the host's payment kinds.
        EXPECT_EQ(request.dump(), c.expected.dump());
    }
}

TEST_F(PaymentsTest, CardPaymentDetailsAlwaysCarryAllFourMembers) {
    struct Case {
        const char* name;
        std::string package;
        Json expected;
    };
    const Case cases[] = {
        {"all details",
         R"(<CheckPackage><ElectronicPaymentInfo><ElectronicPayment Amount="250.00"
            PaymentMethod="1" Identifiers="card 1234" AdditionalInformation="РРН 42"/>
            </ElectronicPaymentInfo></CheckPackage>)",
         Json::parse(R"([{"amount":"250.00","wayType":"1","ids":"card 1234",
                          "additional":"РРН 42"}])")},
        {"only the amount",
         R"(<CheckPackage><ElectronicPaymentInfo><ElectronicPayment Amount="10"/>
            </ElectronicPaymentInfo></CheckPackage>)",
         Json::parse(R"([{"amount":"10","wayType":"","ids":"","additional":""}])")},
        {"no card payment at all", R"(<CheckPackage><Payments Cash="1"/></CheckPackage>)",
         Json::parse(R"([{"amount":"","wayType":"","ids":"","additional":""}])")},
        {"only the first ElectronicPayment counts",
         R"(<CheckPackage><ElectronicPaymentInfo><ElectronicPayment Amount="1"/>
            <ElectronicPayment Amount="2"/></ElectronicPaymentInfo></CheckPackage>)",
         Json::parse(R"([{"amount":"1","wayType":"","ids":"","additional":""}])")},
    };
    for (bool equiring : {false, true}) {
        Call& call = withEquiring(equiring);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (equiring ? ", equiring on" : ", equiring off"));
            tinyxml2::XMLDocument doc;
            const Json payments = makeCardPayments(call, parse(doc, c.package));
            EXPECT_EQ(payments.dump(), c.expected.dump());
        }
    }
}

TEST_F(PaymentsTest, SumsOfFormat105BecomePropsInKopecks) {
    struct Case {
        const char* name;
        bool equiring;
        std::string payments;  // attributes of the Payments element
        Props expected;
    };
    const Case cases[] = {
        {"every sum in the fixed order",
         false,
         R"(CashProvision="3" Credit="0" AdvancePayment="100,5" ElectronicPayment="10"
            Cash="123.45")",
         {{"1031", "12345"}, {"1081", "1000"}, {"1215", "10050"}, {"1216", "0"}, {"1217", "300"}}},
        {"card sum under the register's own tag with a terminal",
         true,
         R"(ElectronicPayment="10")",
         {{"51081", "1000"}}},
        {"empty sums are skipped, a zero is not", false, R"(Cash="" Credit="0")", {{"1216", "0"}}},
        {"names of the other format are not read",
         false,
         R"(PrePayment="1" PostPayment="2" Barter="3")",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Call& call = withEquiring(c.equiring);
        tinyxml2::XMLDocument package;
        parse(package, "<CheckPackage><Payments " + c.payments + "/></CheckPackage>");
        tinyxml2::XMLDocument request;
        auto* fiscprops = request.NewElement("fiscprops");
        request.InsertEndChild(fiscprops);
        EXPECT_TRUE(makePaymentPropsV105(call, package, request, fiscprops, "CheckPackage"));
        EXPECT_EQ(propsOf(fiscprops), c.expected);
    }
}

TEST_F(PaymentsTest, Format105SumThatIsNoMoneyRefusesTheReceipt) {
    struct Case {
        const char* attr;
        const char* text;
    };
    const Case cases[] = {{"Cash", "abc"},
                          {"ElectronicPayment", "-"},
                          {"CashProvision", "10.x"},
                          {"Cash", "12abc"},
                          {"AdvancePayment", "1x"},
                          {"Cash", "12."},
                          {"AdvancePayment", "30000000.00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr);
        tinyxml2::XMLDocument package;
        parse(package, std::string(R"(<CheckPackage><Payments Credit="5" )") + c.attr + "=\"" +
                           c.text + "\"/></CheckPackage>");
        tinyxml2::XMLDocument request;
        auto* fiscprops = request.NewElement("fiscprops");
        request.InsertEndChild(fiscprops);
        fiscprops->InsertNewChildElement("prop")->SetAttribute("tag", "1055");
        Call& call = withEquiring(false);
        setLastError(call, 0, "");

        EXPECT_FALSE(makePaymentPropsV105(call, package, request, fiscprops, "CheckPackage"));
        EXPECT_EQ(lastError().code, 3);
        EXPECT_NE(lastError().text.find(c.attr), std::string::npos) << lastError().text;
        EXPECT_NE(lastError().text.find(c.text), std::string::npos) << lastError().text;
        // Nothing half-built: not even the valid Credit sum went in.
        EXPECT_EQ(propsOf(fiscprops), (Props{{"1055", "<none>"}}));
    }
}

}  // namespace
