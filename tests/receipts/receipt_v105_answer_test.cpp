// What the host gets back from a format 1.05 receipt: the output document of a
// registered receipt, and the last error of every way the exchange can fail.
#include <optional>
#include <string>

#include "receipt_v105_fixture.h"

using namespace velto;

namespace receipt_v105_test {
namespace {

using velto::test::withSameReceiptRemark;

constexpr const char* kPackage =
    R"(<CheckPackage><Parameters OperationType="1"/><Positions>
         <FiscalString Name="Хлеб" Quantity="1" PriceWithDiscount="45.50" AmountWithDiscount="45.50"/>
       </Positions><Payments Cash="45.50"/></CheckPackage>)";

std::string answerWith(const std::string& props) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><document><data><fiscprops>)"
           R"(<prop tag="1000" value="КАССОВЫЙ ЧЕК"/>)" +
           props + "</fiscprops></data></document>";
}

class ReceiptV105AnswerTest : public ReceiptV105Test {};

TEST_F(ReceiptV105AnswerTest, RegisteredReceiptHandsItsFiscalDataToTheHost) {
    struct Case {
        const char* name;
        std::string answer;
        Attributes expected;
    };
    const Case cases[] = {
        {"every prop",
         kRegistered,
         {{"ShiftNumber", "41"},
          {"DateTime", "2024-03-05T10:20:30"},
          {"CheckNumber", "1187"},
          {"ShiftClosingCheckNumber", "23"},
          {"AddressSiteInspections", "www.nalog.gov.ru"},
          {"FiscalSign", "3522746513"}}},
        {"missing props leave their attributes empty",
         answerWith(R"(<prop tag="1038" value="7"/><prop tag="1077" value="1"/>)"),
         {{"ShiftNumber", "7"},
          {"DateTime", ""},
          {"CheckNumber", ""},
          {"ShiftClosingCheckNumber", ""},
          {"AddressSiteInspections", ""},
          {"FiscalSign", "1"}}},
        {"no fiscprops at all",
         "<document><data><docNumber>5</docNumber></data></document>",
         {{"ShiftNumber", ""},
          {"DateTime", ""},
          {"CheckNumber", ""},
          {"ShiftClosingCheckNumber", ""},
          {"AddressSiteInspections", ""},
          {"FiscalSign", ""}}},
        // The register registered the receipt: a text it sent in another
        // encoding must not turn that into a failure.
        {"bytes that are not UTF-8",
         answerWith(
             "<prop tag=\"1038\" value=\"3\"/><prop tag=\"1060\" value=\"\xED\xE0\xEB\xEE\xE3\"/>"),
         {{"ShiftNumber", "3"},
          {"DateTime", ""},
          {"CheckNumber", ""},
          {"ShiftClosingCheckNumber", ""},
          {"AddressSiteInspections", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
          {"FiscalSign", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reg.on("POST", kPath).reply(200, c.answer);
        const CallResult r = send(kPackage);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool()) << addin().lastError().text;
        EXPECT_EQ(outputParameters(r.text(3)), c.expected);
    }
}

TEST_F(ReceiptV105AnswerTest, FailedExchangeLeavesACodeATextAndNoOutput) {
    struct Case {
        const char* name;
        std::optional<Reply> reply;  // none: the connection is dropped
        std::int32_t code;
        std::string text;  // "...": only the start is compared
    };
    const Case cases[] = {
        {"HTTP error", Reply{500, kRegistered}, 2,
         withSameReceiptRemark("ProcessCheck HTTP error")},
        // The register had the receipt: it may have registered it.
        {"no answer", std::nullopt, 2, withSameReceiptRemark("ProcessCheck HTTP error")},
        {"not XML", Reply{200, "<html>Service Unavailable"}, 3,
         "ProcessCheck answer: XML parse error: ..."},
        {"the register's refusal",
         Reply{200,
               "<document><result>2</result><message><resultDescription>"
               "Смена закрыта</resultDescription></message></document>"},
         2, "Смена закрыта"},
        {"a refusal without its code",
         Reply{200,
               "<document><message><resultDescription>Нет бумаги"
               "</resultDescription></message></document>"},
         -99, "Нет бумаги"},
        {"no data and no description", Reply{200, "<document><result>0</result></document>"}, 3,
         withSameReceiptRemark("ProcessCheck: ответ кассы не содержит данных документа (data)")},
        {"no document", Reply{200, "<answer><data/></answer>"}, 3,
         withSameReceiptRemark("ProcessCheck: ответ кассы не содержит документа (document)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier failure that only a refusal without a code of its own keeps.
        addin().call("Delay", {Arg::integer(1)});
        ASSERT_EQ(addin().lastError().code, -99);

        reg.clearScripts();
        if (c.reply) {
            reg.on("POST", kPath).reply(c.reply->status, c.reply->body);
        } else {
            reg.on("POST", kPath).drop();
        }
        const CallResult r = send(kPackage);
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(3), VTYPE_EMPTY);

        const auto error = addin().lastError();
        EXPECT_EQ(error.code, c.code);
        const auto dots = c.text.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(error.text, c.text);
        } else {
            EXPECT_EQ(error.text.substr(0, dots), c.text.substr(0, dots)) << error.text;
        }
    }
}

// Support sees in the last error what came instead of a document.
TEST_F(ReceiptV105AnswerTest, UnparsableAnswerIsQuotedInTheLastError) {
    reg.on("POST", kPath).reply(200, "<document><data>");
    ASSERT_FALSE(send(kPackage).retBool());
    const std::string text = addin().lastError().text;
    const std::string end = withSameReceiptRemark("<document><data>");
    ASSERT_GE(text.size(), end.size()) << text;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
}

TEST_F(ReceiptV105AnswerTest, RefusalIsLoggedEvenWithoutDebugOutput) {
    ASSERT_TRUE(addin().setParameter("debugOutput", false));
    reg.on("POST", kPath).reply(200, "<document><result>2</result></document>");
    ASSERT_FALSE(send(kPackage).retBool());
    EXPECT_TRUE(logHas("methProcessCheck refused: Код ошибки 2"));
    EXPECT_FALSE(logHas("methProcessCheckv105 entry"));
}

}  // namespace
}  // namespace receipt_v105_test
