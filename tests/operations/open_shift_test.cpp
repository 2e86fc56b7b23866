// OpenShift: the output document each dialect makes of the register's answer.
#include "operations_fixture.h"

namespace operations_test {
namespace {

constexpr const char* kDeclaration = R"(xml version="1.0" encoding="UTF-8")";

struct OpenCase {
    const char* name;
    std::string answer;
    Attributes expected;
};

class OpenShiftTest : public OperationTest {
  protected:
    void expectOutputs(const std::vector<OpenCase>& cases, const char* method, const char* path) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            reg.on(method, path).reply(200, c.answer);
            const CallResult r = callMethod("OpenShift");
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool());
            EXPECT_EQ(readOutput(r.text(2)), (Output{kDeclaration, c.expected, {}}));
        }
    }
};

TEST_F(OpenShiftTest, Format12ReportsTheOpenedShift) {
    const std::vector<OpenCase> cases = {
        {"full answer",
         R"({"result":0,"document":{"fsIsExpired":false,"fsIsOwerFlow":true,)"
         R"("fsIsNearExpired":true,"cycle":18,"docNumber":346,"dt":"2024-03-05T10:20:30Z"}})",
         {{"FNError", "false"},
          {"FNOverflow", "true"},
          {"FNFail", "true"},
          {"ShiftNumber", "18"},
          {"CheckNumber", "346"},
          {"DateTime", "2024-03-05T10:20:30"},
          {"ShiftState", "2"}}},
        {"no document",
         R"({"result":0})",
         {{"FNError", "false"},
          {"FNOverflow", "false"},
          {"FNFail", "false"},
          {"ShiftNumber", "0"},
          {"CheckNumber", "0"},
          {"DateTime", ""},
          {"ShiftState", "2"}}},
        {"mistyped values",
         R"({"result":0,"document":{"fsIsExpired":"true","fsIsOverFlow":true,"cycle":18.7,)"
         R"("docNumber":"346","dt":"05 Mar 2024 10:20:30 +0300"}})",
         {{"FNError", "false"},
          {"FNOverflow", "false"},
          {"FNFail", "false"},
          {"ShiftNumber", "18"},
          {"CheckNumber", "0"},
          {"DateTime", ""},
          {"ShiftState", "2"}}},
    };
    expectOutputs(cases, "POST", "/api012/v1/cycleopen.json");
}

std::string answer105(const std::string& props, const std::string& more = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document><data>" + more + "<fiscprops>" +
           props + "</fiscprops></data></document>";
}

TEST_F(OpenShiftTest, Format105ReportsTheFiscalAttributesAfterTheFirst) {
    use105(true);
    const std::vector<OpenCase> cases = {
        {"full answer",
         answer105(
             R"(<prop tag="1038" value="17"/><prop tag="1012" value="05 Mar 2024 10:20:30 +0500"/>)"
             R"(<prop tag="1038" value="18"/><prop tag="1050" value="true"/>)"
             R"(<prop tag="1051" value="True"/><prop tag="1052" value="true"/>)"
             R"(<prop tag="1041" value="9999078900001234"/>)",
             "<docNumber>346</docNumber>"),
         {{"FNError", "false"},
          {"FNOverflow", "true"},
          {"FNFail", "true"},
          {"ShiftNumber", "18"},
          {"CheckNumber", "346"},
          {"DateTime", "2024-03-05T10:20:30"},
          {"ShiftState", "2"}}},
        // The first attribute is never read, whatever its tag.
        {"a single attribute",
         answer105(R"(<prop tag="1051" value="true"/>)", "<docNumber>346</docNumber>"),
         {{"FNError", "false"},
          {"FNOverflow", "false"},
          {"FNFail", "false"},
          {"CheckNumber", "346"},
          {"DateTime", ""},
          {"ShiftState", "2"}}},
        // Siblings of any name are read; the last of a repeated tag wins.
        {"repeated tags, no document number",
         answer105(R"(<prop tag="1038" value="17"/><prop tag="1038" value="18"/>)"
                   R"(<item tag="1038" value="19"/><prop value="20"/>)"
                   R"(<prop tag="1012" value="2024-03-05T10:20:30"/>)"),
         {{"FNError", "false"},
          {"FNOverflow", "false"},
          {"FNFail", "false"},
          {"ShiftNumber", "19"},
          {"CheckNumber", "-1"},
          {"DateTime", ""},
          {"ShiftState", "2"}}},
    };
    expectOutputs(cases, "POST", "/cycleopen.xml");
}

}  // namespace
}  // namespace operations_test
