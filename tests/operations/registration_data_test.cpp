// GetDataKKT: the table of registration parameters each dialect makes of the
// register's status answer, and the answers it refuses.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "operations_fixture.h"

using namespace velto;

namespace operations_test {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kStatus12 = "/api012/v1/cashboxstatus.json";
constexpr const char* kStatus105 = "/cashboxstatus.json";

// One row per boolean attribute: the attribute and the field that carries it in
// each dialect.
struct FlagSource {
    const char* attribute;
    const char* key12;
    const char* key105;
};

constexpr FlagSource kFlags[] = {
    {"IsOffline", "offlineMode", "offlineMode"},
    {"IsEncrypted", "useEncription", "useEncription"},
    {"IsService", "servicesOnly", "allowServices"},
    {"IsExcisable", "excisableProducts", "excisableProducts"},
    {"IsGambling", "gamesCashbox", "allowGames"},
    {"IsLottery", "lotteryCashbox", "allowLotteries"},
    {"BSOSing", "fosaCashbox", "makeBso"},
    {"IsOnline", "internetOnly", "internetOnly"},
    {"IsAutomaticPrinter", "externalPrinter", "externalPrinter"},
    {"IsAutomatic", "autoMode", "automatMode"},
    {"IsMarking", "labledProducts", "labledProducts"},
    {"IsPawnshop", "pawnshop", "pawnshop"},
    {"IsAssurance", "insurance", "insurance"},
};

// The registration of the full answers below, in the order of the table.
Attributes registered() {
    return {
        {"KKTNumber", "0000000001012345"},
        {"KKTSerialNumber", "00106200000001"},
        {"Fiscal", "true"},
        {"FFDVersionFN", "1.2"},
        {"FFDVersionKKT", "1.2"},
        {"FNSerialNumber", "9999078900012345"},
        {"DocumentNumber", "1"},
        {"DateTime", "2024-03-05T00:00:00"},
        {"CompanyName", "ООО \"Ромашка\""},
        {"INN", "7701234567"},
        {"SaleAddress", "г. Москва, ул. Тверская, д. 1"},
        {"SaleLocation", "Торговый зал"},
        {"TaxationSystems", "0,2"},
        {"IsOffline", "false"},
        {"IsEncrypted", "true"},
        {"IsService", "false"},
        {"IsExcisable", "true"},
        {"IsGambling", "false"},
        {"IsLottery", "false"},
        {"BSOSing", "false"},
        {"IsOnline", "false"},
        {"IsAutomaticPrinter", "false"},
        {"IsAutomatic", "false"},
        {"IsMarking", "true"},
        {"IsPawnshop", "false"},
        {"IsAssurance", "false"},
        {"AgentTypes", "0,5"},
        {"AutomaticNumber", "17"},
        {"OFDCompany", "ООО \"ОФД\""},
        {"OFDCompanyINN", "7704211201"},
        {"FNSURL", "www.nalog.gov.ru"},
        {"SenderEmail", "kassa@example.org"},
    };
}

Attributes with(Attributes attributes,
                const std::vector<std::pair<std::string, std::string>>& changes) {
    for (const auto& [name, value] : changes) {
        for (auto& attribute : attributes) {
            if (attribute.first == name) {
                attribute.second = value;
            }
        }
    }
    return attributes;
}

Attributes without(Attributes attributes, const std::vector<std::string>& names) {
    std::erase_if(attributes, [&names](const auto& attribute) {
        return std::find(names.begin(), names.end(), attribute.first) != names.end();
    });
    return attributes;
}

// Taxes 1 + 4 + 64 (a bit beyond the taxation systems), agent types 1 + 32.
Json fullAnswer12() {
    Json reg = {{"regNumber", "0000000001012345"},
                {"cashboxFfd", "1.2"},
                {"fsNumber", "9999078900012345"},
                {"regDocNumber", 1},
                {"regDt", "2024-03-05T10:20:30Z"},
                {"ownerName", "ООО \"Ромашка\""},
                {"ownerInn", "7701234567"},
                {"address", "г. Москва, ул. Тверская, д. 1"},
                {"place", "Торговый зал"},
                {"taxes", 69},
                {"useEncription", true},
                {"excisableProducts", true},
                {"labledProducts", true},
                {"internetOnly", false},
                {"agentFlags", 33},
                {"boxId", "17"},
                {"ofdName", "ООО \"ОФД\""},
                {"ofdInn", "7704211201"},
                {"ftsSite", "www.nalog.gov.ru"},
                {"email", "kassa@example.org"}};
    return {{"result", 0},
            {"message", ""},
            {"status",
             {{"model", {{"serial", "00106200000001"}}},
              {"fs", {{"currentFfd", "1.2"}, {"status", {{"phase", 3}, {"lastFd", 12}}}}},
              {"reg", reg}}}};
}

Json fullAnswer105() {
    return {{"protocol", 1},
            {"cashboxStatus",
             {{"regNumber", "0000000001012345"},
              {"serial", "00106200000001"},
              {"fsStatus", {{"phase", 3}}},
              {"fSfDfVersion", 2},
              {"fdfVersion", 3},
              {"fsNumber", "9999078900012345"},
              {"regDocNumber", 1},
              {"regDate", "2024-03-05"},
              {"userName", "ООО \"Ромашка\""},
              {"userInn", "7701234567"},
              {"paymentAddress", "г. Москва, ул. Тверская, д. 1"},
              {"paymentPlace", "Торговый зал"},
              {"taxes", 69},
              {"useEncription", true},
              {"excisableProducts", true},
              {"labledProducts", true},
              {"agentFlags", 33},
              {"cashBoxNumber", 17},
              {"ofdName", "ООО \"ОФД\""},
              {"ofdInn", "7704211201"},
              {"fnsSite", "www.nalog.gov.ru"},
              {"email", "kassa@example.org"}}}};
}

// What every attribute reads as when the answer says nothing.
Attributes nothingRegistered() {
    Attributes attributes = registered();
    for (auto& [name, value] : attributes) {
        value = "";
    }
    attributes = with(attributes, {{"Fiscal", "false"}, {"DocumentNumber", "0"}});
    for (const FlagSource& flag : kFlags) {
        attributes = with(attributes, {{flag.attribute, "false"}});
    }
    return attributes;
}

struct TableCase {
    const char* name;
    std::string answer;
    Attributes expected;
};

class GetDataKKTTest : public OperationTest {
  protected:
    CallResult getDataKKT() { return addin().call("GetDataKKT", {Arg::text("1"), Arg::out()}); }

    // The attributes of the document's only element, which must be "Parameters".
    static Attributes tableOf(const std::string& xml) {
        tinyxml2::XMLDocument doc;
        if (doc.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) {
            ADD_FAILURE() << "not XML: " << xml;
            return {};
        }
        const auto* declaration = doc.FirstChild() ? doc.FirstChild()->ToDeclaration() : nullptr;
        EXPECT_TRUE(declaration != nullptr &&
                    std::string(declaration->Value()) == R"(xml version="1.0" encoding="UTF-8")")
            << xml;
        const auto* root = doc.RootElement();
        if (root == nullptr || std::string(root->Name()) != "Parameters" ||
            root->NextSiblingElement() != nullptr || root->FirstChildElement() != nullptr) {
            ADD_FAILURE() << "not a single Parameters element: " << xml;
            return {};
        }
        return attributesOf(root);
    }

    void expectTables(const std::vector<TableCase>& cases, const char* path) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            reg.clearRequests();
            reg.on("GET", path).reply(200, c.answer);
            const CallResult r = getDataKKT();
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool()) << addin().lastError().text;
            EXPECT_EQ(tableOf(r.text(1)), c.expected);
            ASSERT_EQ(reg.requestCount(), 1u);
            EXPECT_EQ(reg.lastRequest().method, "GET");
            EXPECT_EQ(reg.lastRequest().target, path);
        }
    }
};

TEST_F(GetDataKKTTest, Format12) {
    Json noisy = fullAnswer12();
    noisy["status"]["reg"]["labledProducts"] = 1;
    noisy["status"]["reg"]["excisableProducts"] = "true";
    noisy["status"]["reg"]["regDt"] = "05.03.2024";
    noisy["status"]["fs"]["currentFfd"] = "ФФД 1.2 (тест)";
    noisy["status"]["fs"]["status"]["phase"] = 2;
    noisy["status"]["reg"]["taxes"] = 64;
    noisy["status"]["reg"]["agentFlags"] = 128;

    expectTables(
        {
            {"full answer", fullAnswer12().dump(), registered()},
            // Only the date of the registration counts; the version text is the
            // register's own; a flag that is no JSON boolean is false; bits
            // beyond the systems and agent types name nothing.
            {"odd values", noisy.dump(),
             with(registered(), {{"Fiscal", "false"},
                                 {"FFDVersionFN", "ФФД 1.2 (тест)"},
                                 {"DateTime", ""},
                                 {"TaxationSystems", ""},
                                 {"IsExcisable", "false"},
                                 {"IsMarking", "false"},
                                 {"AgentTypes", ""}})},
            {"all systems and agent types",
             R"({"result":0,"status":{"fs":{"status":{"phase":7}},)"
             R"("reg":{"taxes":63,"agentFlags":127}}})",
             with(nothingRegistered(), {{"Fiscal", "true"},
                                        {"TaxationSystems", "0,1,2,3,4,5"},
                                        {"AgentTypes", "0,1,2,3,4,5,6"}})},
            {"nothing but success", R"({"result":0})", nothingRegistered()},
        },
        kStatus12);
    EXPECT_TRUE(logHas("taxes=0,2"));
}

TEST_F(GetDataKKTTest, Format105) {
    use105(true);
    Json otherVersions = fullAnswer105();
    otherVersions["cashboxStatus"]["fSfDfVersion"] = 1;
    otherVersions["cashboxStatus"]["fdfVersion"] = 4;
    otherVersions["cashboxStatus"]["regDate"] = "2024-03-05T23:59:59";
    Json versionsAsText = fullAnswer105();
    versionsAsText["cashboxStatus"]["fSfDfVersion"] = "2";
    versionsAsText["cashboxStatus"].erase("fdfVersion");

    expectTables(
        {
            {"full answer", fullAnswer105().dump(),
             with(registered(), {{"FFDVersionFN", "1.0.5"}, {"FFDVersionKKT", "1.1"}})},
            // A version without a name the host knows is left out.
            {"versions 1 and 4", otherVersions.dump(),
             without(with(registered(), {{"FFDVersionFN", "1.0"}}), {"FFDVersionKKT"})},
            {"versions not numbers or absent", versionsAsText.dump(),
             without(registered(), {"FFDVersionFN", "FFDVersionKKT"})},
            {"nothing but success", R"({"protocol":1})",
             with(without(nothingRegistered(), {"FFDVersionFN", "FFDVersionKKT"}),
                  {{"AutomaticNumber", "0"}})},
        },
        kStatus105);
}

// Each flag read alone from its own field: no two attributes share or swap a source.
TEST_F(GetDataKKTTest, EachFlagHasItsOwnField) {
    for (const bool format105 : {false, true}) {
        use105(format105);
        Attributes base = nothingRegistered();
        if (format105) {
            base =
                with(without(base, {"FFDVersionFN", "FFDVersionKKT"}), {{"AutomaticNumber", "0"}});
        }
        std::vector<TableCase> cases;
        for (const FlagSource& flag : kFlags) {
            const Json answer =
                format105 ? Json{{"protocol", 1}, {"cashboxStatus", {{flag.key105, true}}}}
                          : Json{{"result", 0}, {"status", {{"reg", {{flag.key12, true}}}}}};
            cases.push_back(
                {flag.attribute, answer.dump(), with(base, {{flag.attribute, "true"}})});
        }
        expectTables(cases, format105 ? kStatus105 : kStatus12);
    }
}

struct FailureCase {
    const char* name;
    bool format105;
    int status;
    std::string answer;
    std::int32_t code;
    std::string text;
    bool textIsPrefix = false;  // the rest is the JSON library's own description
};

TEST_F(GetDataKKTTest, FailuresLeaveTheOutputAlone) {
    Json refused = fullAnswer12();
    refused["result"] = 1;
    const std::string refusedText = refused.dump(2);
    Json wrongProtocol = fullAnswer105();
    wrongProtocol["protocol"] = 0;

    const FailureCase cases[] = {
        {"1.2, status 500", false, 500, R"({"result":0})", 2, "GetDataKKT HTTP error"},
        {"1.2, empty body", false, 200, "", 2, "GetDataKKT HTTP error"},
        // The whole answer, as the register wrote it, tells support what came.
        {"1.2, refused with a complete status", false, 200, refusedText, 3,
         " GetDataKKT JSON: " + refusedText},
        {"1.2, no result", false, 200, R"({"status":{}})", 3, R"( GetDataKKT JSON: {"status":{}})"},
        {"1.2, result not a number", false, 200, R"({"result":"0"})", 3,
         R"( GetDataKKT JSON: {"result":"0"})"},
        {"1.2, not JSON", false, 200, "<status/>", 3,
         " GetDataKKT JSON: [json.exception.parse_error", true},
        {"1.05, protocol 0", true, 200, wrongProtocol.dump(), 3,
         " GetDataKKT JSON: " + wrongProtocol.dump()},
        {"1.05, a list, not an object", true, 200, "[1]", 3, " GetDataKKT JSON: [1]"},
        {"1.05, not JSON", true, 200, "protocol=1", 3,
         " GetDataKKT JSON: [json.exception.parse_error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use105(c.format105);
        reg.on("GET", c.format105 ? kStatus105 : kStatus12).reply(c.status, c.answer);
        const CallResult r = getDataKKT();
        ASSERT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(1), VTYPE_EMPTY) << r.text(1);
        const auto error = addin().lastError();
        EXPECT_EQ(error.code, c.code);
        if (c.textIsPrefix) {
            EXPECT_EQ(error.text.substr(0, c.text.size()), c.text) << error.text;
        } else {
            EXPECT_EQ(error.text, c.text);
        }
    }
}

}  // namespace
}  // namespace operations_test
