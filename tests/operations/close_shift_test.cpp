// CloseShift: the output document each dialect makes of the register's answers.
#include "operations_fixture.h"

namespace operations_test {
namespace {

constexpr const char* kDeclaration = R"(xml version="1.0" encoding="UTF-8")";

using Groups = std::vector<std::pair<std::string, Attributes>>;

struct CloseCase {
    const char* name;
    std::string answer;  // format 1.2: the close answer; format 1.05: the X report
    std::string status;  // format 1.05 only
    std::string close;   // format 1.05 only
    Attributes expected;
    Groups groups;
};

class CloseShiftTest : public OperationTest {
  protected:
    void expectOutputs(const std::vector<CloseCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            reg.on("POST", "/api012/v1/cycleclose.json").reply(200, c.answer);
            reg.on("GET", "/xreport.xml").reply(200, c.answer);
            reg.on("GET", "/cashboxstatus.xml").reply(200, c.status);
            reg.on("POST", "/cycleclose.xml").reply(200, c.close);
            const CallResult r = callMethod("CloseShift");
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool());
            EXPECT_EQ(readOutput(r.text(2)), (Output{kDeclaration, c.expected, c.groups}));
        }
    }
};

Attributes counters(const char* checks, const char* amount, const char* corrections,
                    const char* correctionAmount) {
    return {{"CheckCount", checks},
            {"TotalChecksAmount", amount},
            {"CorrectionCheckCount", corrections},
            {"TotalCorrectionChecksAmount", correctionAmount}};
}

// ---- format 1.2 ----------------------------------------------------------------

constexpr const char* kHead12 =
    R"("cycle":18,"dt":"2024-03-05T22:00:00Z","fsIsExpired":true,"fsIsOwerFlow":false,)"
    R"("fsIsNearExpired":true,"notSendedDocs":2,"firstNotSendedDoc":350,)"
    R"("firstNotSendedDocDt":"2024-03-05T21:10:00Z")";

std::string close12(const std::string& debitRefundAmount, const std::string& debitAmount) {
    return std::string(R"({"result":0,"document":{)") + kHead12 +
           R"(,"fsCounters":{"debit":{"count":12,"totalAmount":)" + debitAmount +
           R"(},"debitRefund":{"count":1,"totalAmount":)" + debitRefundAmount +
           R"(},"credit":{"count":0,"totalAmount":"0.00"},)"
           R"("creditRefund":{"count":2,"totalAmount":"10"},)"
           R"("corrections":{"debit":{"count":1,"totalAmount":"5.50"},)"
           R"("debitRefund":{"count":0,"totalAmount":"0"},)"
           R"("credit":{"count":3,"totalAmount":"30.05"},)"
           R"("creditRefund":{"count":4,"totalAmount":"44.40"}}}}})";
}

const Attributes kClosed12 = {{"ShiftNumber", "18"},
                              {"DateTime", "2024-03-05T22:00:00"},
                              {"CashBalance", "0"},
                              {"ShiftState", "1"},
                              {"FNError", "true"},
                              {"FNOverflow", "false"},
                              {"FNFail", "true"},
                              {"BacklogDocumentsCounter", "2"},
                              {"BacklogDocumentFirstNumber", "350"},
                              {"BacklogDocumentFirstDateTime", "2024-03-05T00:00:00"}};

TEST_F(CloseShiftTest, Format12ReportsTheClosedShiftAndItsCounters) {
    const std::vector<CloseCase> cases = {
        {"full answer",
         close12(R"("99.90")", R"("1500.00")"),
         "",
         "",
         kClosed12,
         {{"CountersOperationType1", counters("12", "1500.00", "1", "5.50")},
          {"CountersOperationType2", counters("1", "99.90", "0", "0")},
          {"CountersOperationType3", counters("0", "0.00", "3", "30.05")},
          {"CountersOperationType4", counters("2", "10", "4", "44.40")}}},
        // Type 1 forgives a number where a text belongs; type 2 stops at it, after
        // its check count, and types 3 and 4 are never reached.
        {"amounts of the wrong type",
         close12("99.9", "1500"),
         "",
         "",
         kClosed12,
         {{"CountersOperationType1", counters("12", "", "1", "5.50")},
          {"CountersOperationType2", {{"CheckCount", "1"}}}}},
        {"result 0, empty document",
         R"({"result":0,"document":{}})",
         "",
         "",
         {{"ShiftNumber", "0"},
          {"DateTime", ""},
          {"CashBalance", "0"},
          {"ShiftState", "1"},
          {"FNError", "false"},
          {"FNOverflow", "false"},
          {"FNFail", "false"},
          {"BacklogDocumentsCounter", "0"},
          {"BacklogDocumentFirstNumber", "0"},
          {"BacklogDocumentFirstDateTime", ""}},
         {{"CountersOperationType1", counters("0", "", "0", "")}, {"CountersOperationType2", {}}}},
    };
    expectOutputs(cases);
}

// ---- format 1.05 ---------------------------------------------------------------

std::string answer105(const std::string& props) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document><data><fiscprops>" + props +
           "</fiscprops></data></document>";
}

// A counter container: its own "fiscprops" first, the counted props after it.
std::string container(int tag, const std::string& inner) {
    return "<prop tag=\"" + std::to_string(tag) + "\"><fiscprops/>" + inner + "</prop>";
}

std::string countPair(const char* checks, const char* kopecks) {
    return std::string(R"(<prop tag="1135" value=")") + checks + R"("/><prop tag="1201" value=")" +
           kopecks + R"("/>)";
}

const std::string kXReport = answer105(
    R"(<prop tag="1000" value="X"/>)"
    // Counters outside 1194 are not the shift's.
    + container(1129, countPair("99", "99")) +
    container(1194,
              container(1129, countPair("12", "150000")) + container(1130, countPair("1", "9950")) +
                  R"(<prop tag="1131" value="none"/>)" +
                  container(1132, R"(<prop tag="1201" value="1000"/>)" + countPair("2", "1000") +
                                      R"(<prop tag="1136" value="7"/>)") +
                  container(1133, container(1145, countPair("1", "550")) +
                                      container(1232, countPair("3", "3000")) +
                                      container(1233, countPair("4", "4450")))));

const std::string kStatus105 =
    "<cashboxStatus><cash>12345</cash><fsStatus><transport><offlineDocsCount>2</offlineDocsCount>"
    "<firstDocNumber>350</firstDocNumber><firstDocDt>05 Mar 2024 21:10:00 +0300</firstDocDt>"
    "</transport></fsStatus></cashboxStatus>";

const std::string kClose105 = answer105(
    R"(<prop tag="1038" value="17"/><prop tag="1012" value="05 Mar 2024 22:00:00 +0300"/>)"
    R"(<prop tag="1038" value="18"/><prop tag="1051" value="true"/>)"
    R"(<prop tag="1050" value="false"/><prop tag="1052" value="true"/>)");

const Attributes kClosed105 = {{"CashBalance", "123.45"},
                               {"BacklogDocumentsCounter", "2"},
                               {"BacklogDocumentFirstNumber", "350"},
                               {"BacklogDocumentFirstDateTime", "1709662200"},
                               {"FNError", "true"},
                               {"FNOverflow", "true"},
                               {"FNFail", "false"},
                               {"ShiftNumber", "18"},
                               {"DateTime", "2024-03-05T22:00:00"},
                               {"ShiftState", "1"}};

TEST_F(CloseShiftTest, Format105CombinesXReportStatusAndCloseAnswer) {
    use105(true);
    const std::vector<CloseCase> cases = {
        {"full answers",
         kXReport,
         kStatus105,
         kClose105,
         kClosed105,
         {{"CountersOperationType1", counters("12", "1500", "1", "5.5")},
          {"CountersOperationType2", counters("1", "99.5", "0", "0")},
          {"CountersOperationType3", counters("0", "0", "3", "30")},
          {"CountersOperationType4", counters("2", "10", "4", "44.5")}}},
        {"X report with a single attribute",
         answer105(container(1194, container(1129, countPair("12", "150000")))), kStatus105,
         kClose105, kClosed105, sameCounters("0", "0")},
        {"status and close answers without values",
         answer105(R"(<prop tag="1000" value="X"/>)"),
         "<cashboxStatus/>",
         answer105(R"(<prop tag="1038" value="18"/>)"),
         {{"CashBalance", "-0.01"},
          {"BacklogDocumentsCounter", ""},
          {"BacklogDocumentFirstNumber", ""},
          {"FNError", "false"},
          {"FNOverflow", "false"},
          {"FNFail", "false"},
          {"DateTime", ""},
          {"ShiftState", "1"}},
         sameCounters("0", "0")},
    };
    expectOutputs(cases);
}

}  // namespace
}  // namespace operations_test
