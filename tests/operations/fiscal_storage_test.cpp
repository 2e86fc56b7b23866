// OperationFN: the request each dialect makes of a ParametersFiscal document,
// what each operation type sends, and the documents and answers it refuses.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "operations_fixture.h"

namespace operations_test {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kRegistrate12 = "/api012/v1/registrate.json";
constexpr const char* kClose12 = "/api012/v1/fsclose.json";
constexpr const char* kFiscalize105 = "/fiscalize.json";
constexpr const char* kClose105 = "/closefs.json";
constexpr const char* kJson = "application/json";

constexpr const char* kAllFlags[] = {
    "IsAutomaticPrinter", "BSOSing",    "IsOnline",  "IsExcisable", "IsMarking",
    "IsService",          "IsGambling", "IsLottery", "IsPawnshop",  "IsAssurance"};

using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

// A registration as 1C sends it; `changes` set (or, with nullopt, remove) attributes.
std::string parametersFiscal(const Changes& changes = {}) {
    Attributes attributes = {
        {"CashierName", "Иванов И.И."},
        {"CashierINN", "771234567890"},
        {"KKTNumber", "0000000001012345"},
        {"CompanyName", "ООО \"Ромашка\""},
        {"INN", "7701234567"},
        {"SaleAddress", "г. Москва, ул. Тверская, д. 1"},
        {"SaleLocation", "Торговый зал"},
        {"TaxationSystems", "0,2"},
        {"RegistrationReasonCode", "1,3"},
        {"IsOffline", "false"},
        {"IsEncrypted", "true"},
        {"IsAutomatic", "True"},
        {"IsAutomaticPrinter", "false"},
        {"BSOSing", "true"},
        {"IsOnline", "false"},
        {"IsExcisable", "true"},
        {"IsMarking", "true"},
        {"IsService", "false"},
        {"IsGambling", "false"},
        {"IsLottery", "false"},
        {"IsPawnshop", "false"},
        {"IsAssurance", "true"},
        {"AgentTypes", "1,2"},
        {"OFDCompany", "ООО \"ОФД\""},
        {"OFDCompanyINN", "7704211201"},
        {"FNSURL", "www.nalog.gov.ru"},
        {"SenderEmail", "kassa@example.org"},
    };
    for (const auto& [name, value] : changes) {
        std::erase_if(attributes, [&name](const auto& a) { return a.first == name; });
        if (value) {
            attributes.emplace_back(name, *value);
        }
    }
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      "\n<ParametersFiscal";
    for (const auto& [name, value] : attributes) {
        xml += "\n " + name + "=\"";
        for (const char c : value) {
            xml += c == '"' ? std::string("&quot;") : c == '&' ? "&amp;" : std::string(1, c);
        }
        xml += "\"";
    }
    return xml + "/>";
}

Changes allFlags(const char* value) {
    Changes changes;
    for (const char* flag : kAllFlags) {
        changes.emplace_back(flag, value);
    }
    return changes;
}

// The exact body for parametersFiscal() with no changes. Extra flags: BSOSing 4,
// IsExcisable 64, IsMarking 256, IsAssurance 8192.
constexpr const char* kFullBody12 =
    R"({"document":{"address":"г. Москва, ул. Тверская, д. 1","place":"Торговый зал",)"
    R"("cashier":"Иванов И.И.","cashierInn":"771234567890","email":"kassa@example.org",)"
    R"("ftsSite":"www.nalog.gov.ru","ofdInn":"7704211201","ofdName":"ООО \"ОФД\"",)"
    R"("ownerInn":"7701234567","ownerName":"ООО \"Ромашка\"","regNumber":"0000000001012345",)"
    R"("taxes":5,"autoMode":true,"offlineMode":false,"useEncription":true,"reason":5,)"
    R"("extflags":8516}})";

// The same for format 1.05, "sessionId" left out (it is checked on its own).
constexpr const char* kFullBody105 =
    R"({"document":{"printOnly":0,"data":{"fiscprops":[)"
    R"({"tag":1009,"value":"г. Москва, ул. Тверская, д. 1"},{"tag":1187,"value":"Торговый зал"},)"
    R"({"tag":1021,"value":"771234567890"},{"tag":1048,"value":"ООО \"Ромашка\""},)"
    R"({"tag":1017,"value":"7704211201"},{"tag":1046,"value":"ООО \"ОФД\""},)"
    R"({"tag":1037,"value":"0000000001012345"},{"tag":1117,"value":"kassa@example.org"},)"
    R"({"tag":1118,"value":"7701234567"},{"tag":1060,"value":"www.nalog.gov.ru"},)"
    R"({"tag":1002,"value":"0"},{"tag":1056,"value":"1"},{"tag":1001,"value":"1"},)"
    R"({"tag":1062,"value":5},{"tag":1101,"value":"1,3"},{"tag":1221,"value":0},)"
    R"({"tag":1193,"value":0},{"tag":1126,"value":0},{"tag":1207,"value":1},)"
    R"({"tag":1110,"value":1},{"tag":1109,"value":0},{"tag":1108,"value":0},)"
    R"({"tag":1057,"value":6}]}}})";

class OperationFNTest : public OperationTest {
  protected:
    void SetUp() override {
        OperationTest::SetUp();
        for (const char* path : {kRegistrate12, kClose12, kFiscalize105, kClose105}) {
            reg.on("POST", path).reply(200, R"({"result":0,"message":""})");
        }
    }

    CallResult operationFN(std::int32_t type, const std::string& input) {
        return addin().call("OperationFN", {Arg::text("1"), Arg::integer(type), Arg::text(input)});
    }

    // The one request a successful call sent.
    RecordedRequest sent(std::int32_t type, const std::string& input) {
        reg.clearRequests();
        const CallResult r = operationFN(type, input);
        EXPECT_TRUE(r.ok);
        EXPECT_TRUE(r.retBool()) << addin().lastError().text;
        EXPECT_EQ(reg.requestCount(), 1u);
        return reg.requestCount() > 0 ? reg.lastRequest() : RecordedRequest{};
    }

    Json sentDocument(const std::string& input) {
        const RecordedRequest request = sent(1, input);
        Json body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.contains("document")) {
            ADD_FAILURE() << "no document in " << request.body;
            return Json::object();
        }
        return body["document"];
    }

    // A status request that nobody answers leaves a known last error behind.
    void leaveEarlierError() {
        ASSERT_FALSE(callMethod("GetCurrentStatus").retBool());
        ASSERT_EQ(addin().lastError().code, 2);
        reg.clearRequests();
    }
};

TEST_F(OperationFNTest, RegistrationBody12) {
    const RecordedRequest full = sent(1, parametersFiscal());
    EXPECT_EQ(full.target, kRegistrate12);
    EXPECT_EQ(full.header("Content-Type"), kJson);
    EXPECT_EQ(full.body, kFullBody12);
    // A change of the registration parameters sends the same.
    EXPECT_EQ(sent(2, parametersFiscal()).body, kFullBody12);

    struct Case {
        const char* name;
        Changes changes;
        const char* key;
        Json expected;
    };
    const Case cases[] = {
        {"no taxation system", {{"TaxationSystems", ""}}, "taxes", 0},
        {"blanks around codes", {{"TaxationSystems", " 1 , 5 "}}, "taxes", 34},
        {"a code listed twice", {{"TaxationSystems", "0,0,2"}}, "taxes", 5},
        {"trailing comma", {{"TaxationSystems", "3,"}}, "taxes", 8},
        {"no reason", {{"RegistrationReasonCode", std::nullopt}}, "reason", ""},
        {"reason 0 sets nothing", {{"RegistrationReasonCode", "0,4"}}, "reason", 8},
        {"highest reason", {{"RegistrationReasonCode", "32"}}, "reason", 2147483648LL},
        {"all ten extra flags", allFlags("true"), "extflags", 16230},
        {"no extra flag", allFlags("false"), "extflags", 0},
        // Only "true" and "True" are true.
        {"flags in other spellings", allFlags("TRUE"), "extflags", 0},
        {"one", allFlags("1"), "extflags", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sentDocument(parametersFiscal(c.changes))[c.key], c.expected);
    }

    // Empty texts are left out; the numbers and switches are always there.
    Changes noTexts;
    for (const char* text :
         {"SaleAddress", "SaleLocation", "CashierName", "CashierINN", "SenderEmail", "FNSURL",
          "OFDCompanyINN", "OFDCompany", "INN", "CompanyName", "KKTNumber"}) {
        noTexts.emplace_back(text, std::string());
    }
    noTexts.emplace_back("IsAutomatic", std::nullopt);
    EXPECT_EQ(sentDocument(parametersFiscal(noTexts)).dump(),
              R"({"taxes":5,"autoMode":false,"offlineMode":false,"useEncription":true,)"
              R"("reason":5,"extflags":8516})");
}

TEST_F(OperationFNTest, RegistrationBody105) {
    use105(true);
    struct Case {
        const char* name;
        Changes changes;
        std::string expected;
    };
    const std::string reasonProp = R"({"tag":1101,"value":"1,3"},)";
    std::string withoutReason = kFullBody105;
    withoutReason.erase(withoutReason.find(reasonProp), reasonProp.size());
    std::string otherSwitches = kFullBody105;
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{R"({"tag":1056,"value":"1"})",
                                              R"({"tag":1056,"value":"0"})"},
          {R"({"tag":1057,"value":6})", R"({"tag":1057,"value":127})"}}) {
        otherSwitches.replace(otherSwitches.find(from), from.size(), to);
    }
    const Case cases[] = {
        {"full registration", {}, kFullBody105},
        // Without a reason the list has 22 elements.
        {"no reason", {{"RegistrationReasonCode", ""}}, withoutReason},
        // Only "true" and "True" switch 1002 and 1056 on.
        {"switches in other spellings, all agent types",
         {{"IsOffline", "1"}, {"IsEncrypted", "yes"}, {"AgentTypes", "0,1,2,3,4,5,6"}},
         otherSwitches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::int32_t type : {1, 2}) {
            const RecordedRequest request = sent(type, parametersFiscal(c.changes));
            EXPECT_EQ(request.target, kFiscalize105);
            EXPECT_EQ(request.header("Content-Type"), kJson);
            Json body = Json::parse(request.body, nullptr, false);
            ASSERT_TRUE(body.is_object()) << request.body;
            const Json sessionId = body["document"]["sessionId"];
            ASSERT_TRUE(sessionId.is_string()) << request.body;
            const std::string id = sessionId.get<std::string>();
            EXPECT_TRUE(
                id.size() > 10 &&
                std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                << id;
            body["document"].erase("sessionId");
            EXPECT_EQ(body.dump(), c.expected);
        }
    }
    Json body = Json::parse(sent(1, parametersFiscal({{"RegistrationReasonCode", ""}})).body);
    EXPECT_EQ(body["document"]["data"]["fiscprops"].size(), 22u);
}

TEST_F(OperationFNTest, ClosingSendsAnEmptyBodyAndOtherTypesNothing) {
    for (const bool format105 : {false, true}) {
        SCOPED_TRACE(format105 ? "1.05" : "1.2");
        use105(format105);
        // The closing takes nothing from the document, whatever it holds.
        for (const std::string& input : {parametersFiscal(), std::string("not a document")}) {
            const RecordedRequest closing = sent(3, input);
            EXPECT_EQ(closing.target, format105 ? kClose105 : kClose12);
            EXPECT_EQ(closing.body, "{}");
        }

        leaveEarlierError();
        for (const std::int32_t type : {0, 4, -1}) {
            const CallResult r = operationFN(type, parametersFiscal());
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool()) << type;
        }
        EXPECT_EQ(reg.requestCount(), 0u);
        EXPECT_EQ(addin().lastError().code, 2);
        EXPECT_EQ(addin().lastError().text, "methGetCurrentStatus HTTP error");
    }
}

struct FailureCase {
    const char* name;
    std::int32_t type;
    std::string input;
    std::string text;
    bool textIsPrefix = false;  // the rest is the XML library's own description
    bool only105 = false;       // a list that only the 1.05 registration sends
};

// Nothing is registered from a document that does not say exactly what.
TEST_F(OperationFNTest, DocumentsThatCannotBeRegisteredAreNotSent) {
    const auto listError = [](const char* attribute, const char* text, const char* item,
                              const char* range) {
        return std::string("OperationFN: ") + attribute + "=\"" + text + "\": элемент списка \"" +
               item + "\" не является кодом от " + range;
    };
    const FailureCase cases[] = {
        {"not XML", 1, "<ParametersFiscal KKTNumber=\"1\"", "OperationFN XML parse error: ", true},
        {"empty", 2, "", "OperationFN XML parse error: ", true},
        {"older form of the document", 2,
         R"(<Parameters KKTNumber="0000000000007620" TaxVariant="0,1"/>)",
         "OperationFN: в документе параметров нет корневого элемента ParametersFiscal "
         "(найден Parameters)"},
        {"owner that cannot go out as text", 1,
         R"(<ParametersFiscal CompanyName="ООО &#xD800;" TaxationSystems="0"/>)",
         "OperationFN: ParametersFiscal CompanyName=\"ООО ", true},
        {"taxation system not a number", 1, parametersFiscal({{"TaxationSystems", "0,УСН"}}),
         listError("TaxationSystems", "0,УСН", "УСН", "0 до 5")},
        {"empty item", 1, parametersFiscal({{"TaxationSystems", "0,,2"}}),
         listError("TaxationSystems", "0,,2", "", "0 до 5")},
        {"fraction", 1, parametersFiscal({{"TaxationSystems", "1.0"}}),
         listError("TaxationSystems", "1.0", "1.0", "0 до 5")},
        {"no such taxation system", 2, parametersFiscal({{"TaxationSystems", "6"}}),
         listError("TaxationSystems", "6", "6", "0 до 5")},
        // Read digit by digit, a long number must not overflow on its way to the refusal.
        {"agent type of many digits", 1, parametersFiscal({{"AgentTypes", "5,64309904912345"}}),
         listError("AgentTypes", "5,64309904912345", "64309904912345", "0 до 6"), false, true},
        {"reason with a letter", 2, parametersFiscal({{"RegistrationReasonCode", "4a"}}),
         listError("RegistrationReasonCode", "4a", "4a", "0 до 32")},
        {"reason beyond the mask", 2, parametersFiscal({{"RegistrationReasonCode", "1,33"}}),
         listError("RegistrationReasonCode", "1,33", "33", "0 до 32")},
        {"negative agent type", 1, parametersFiscal({{"AgentTypes", "-1"}}),
         listError("AgentTypes", "-1", "-1", "0 до 6"), false, true},
        {"agent types with another separator", 1, parametersFiscal({{"AgentTypes", "1;2"}}),
         listError("AgentTypes", "1;2", "1;2", "0 до 6"), false, true},
    };
    for (const bool format105 : {false, true}) {
        use105(format105);
        for (const auto& c : cases) {
            if (c.only105 && !format105) {
                continue;
            }
            SCOPED_TRACE(std::string(c.name) + (format105 ? " (1.05)" : " (1.2)"));
            reg.clearRequests();
            const CallResult r = operationFN(c.type, c.input);
            ASSERT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            const auto error = addin().lastError();
            EXPECT_EQ(error.code, 3);
            if (c.textIsPrefix) {
                EXPECT_EQ(error.text.substr(0, c.text.size()), c.text) << error.text;
            } else {
                EXPECT_EQ(error.text, c.text);
            }
            EXPECT_EQ(reg.requestCount(), 0u);
        }
    }
}

// The format 1.2 registration sends no agent types: a list it never sends is
// no reason to refuse it.
TEST_F(OperationFNTest, AgentTypesThatTheRegistrationDoesNotSendRefuseNothing) {
    reg.on("POST", kRegistrate12).reply(200, R"({"result":0})");
    const CallResult r = operationFN(1, parametersFiscal({{"AgentTypes", "7,x"}}));
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.retBool()) << addin().lastError().text;
    EXPECT_EQ(reg.requestCount(), 1u);
}

TEST_F(OperationFNTest, AnswersOfTheRegister) {
    struct Case {
        const char* name;
        bool format105;
        std::int32_t type;
        int status;
        std::string answer;
        bool result;
        std::int32_t code;  // 2 and kEarlier: the earlier failure is left alone
        std::string text;   // "...": the JSON library's own description stands there
    };
    const char* kEarlier = "methGetCurrentStatus HTTP error";
    const Case cases[] = {
        // A status 500: the register's service failed on the request, perhaps after
        // it had registered the storage.
        {"1.2 registration, status 500", false, 1, 500, "{}", false, 2,
         velto::test::withMayHaveActedRemark("FNRegistrate HTTP error")},
        // The register had the request: the storage may be closed.
        {"1.2 closing, empty body", false, 3, 200, "", false, 2,
         velto::test::withMayHaveActedRemark("CloseFS HTTP error")},
        {"1.05 registration, status 404", true, 2, 404, "", false, 2, "FNRegistrate HTTP error"},
        {"1.05 closing, status 500", true, 3, 500, "{}", false, 2,
         velto::test::withMayHaveActedRemark("CloseFS HTTP error")},
        // A refusal must not reach the host as a registered or closed storage;
        // like every JSON refusal it replaces only the text.
        {"1.2 registration refused", false, 1, 200,
         R"({"result":31,"message":"ФН уже зарегистрирован"})", false, 2,
         "Код ошибки 31 ФН уже зарегистрирован"},
        {"1.05 closing refused", true, 3, 200,
         R"({"protocol":1,"result":22,"message":"Смена открыта"})", false, 2,
         "Код ошибки 22 Смена открыта"},
        // An answer without a result counts as done; one whose result cannot be
        // read, or that is no JSON, says nothing: the storage may or may not be
        // registered.
        {"1.2 answer without a result", false, 1, 200, R"({"document":{}})", true, 2, kEarlier},
        {"1.05 closing without a result", true, 3, 200, R"({"protocol":1})", true, 2, kEarlier},
        {"1.2 closing with a result that is no integer", false, 3, 200, R"({"result":"0"})", false,
         3,
         " CloseFS JSON: код результата (result) в ответе кассы не целое число: ..." +
             velto::test::withMayHaveActedRemark("")},
        {"1.05 registration done", true, 2, 200, R"({"result":0})", true, 2, kEarlier},
        {"1.05 answer that is not JSON", true, 1, 200, "OK", false, 3,
         " FNRegistrate JSON: [json.exception.parse_error..." +
             velto::test::withMayHaveActedRemark("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use105(false);
        leaveEarlierError();
        use105(c.format105);
        const char* path = c.type == 3 ? (c.format105 ? kClose105 : kClose12)
                                       : (c.format105 ? kFiscalize105 : kRegistrate12);
        reg.on("POST", path).reply(c.status, c.answer);
        const CallResult r = operationFN(c.type, parametersFiscal());
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.retBool(), c.result);
        EXPECT_EQ(addin().lastError().code, c.code);
        const std::string text = addin().lastError().text;
        const auto dots = c.text.find("...");
        if (dots == std::string::npos) {
            EXPECT_EQ(text, c.text);
        } else {
            const std::string end = c.text.substr(dots + 3);
            EXPECT_EQ(text.substr(0, dots), c.text.substr(0, dots)) << text;
            ASSERT_GE(text.size(), end.size()) << text;
            EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
        }
        EXPECT_EQ(reg.requestCount(), 1u);
    }
}

}  // namespace
}  // namespace operations_test
