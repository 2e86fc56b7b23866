// ReportCurrentStatusOfSettlements: the output document made of the register's
// report, and its defaults. Its failures are in printing_failures_test.cpp.
#include "printing_fixture.h"

namespace operations_test {
namespace {

constexpr const char* kDeclaration = R"(xml version="1.0" encoding="UTF-8")";
constexpr const char* kReportPath = "/api012/v1/calcreport.json";

// Only what varies between the cases is passed in. CashBalance stays "0" for them all, even for
// the full report, whose answer holds "cash":"1500.00".
Attributes report(const char* shift, const char* time, const char* count, const char* first,
                  const char* firstTime) {
    return {{"ShiftNumber", shift},
            {"DateTime", time},
            {"CashBalance", "0"},
            {"BacklogDocumentsCounter", count},
            {"BacklogDocumentFirstNumber", first},
            {"BacklogDocumentFirstDateTime", firstTime}};
}

class SettlementsTest : public PrintingTest {};

TEST_F(SettlementsTest, ReportFiguresDatesAndDefaults) {
    struct Case {
        const char* name;
        std::string answer;
        Attributes expected;
    };
    // Each answer is paired with the attributes it must give. A number in quotes counts as absent,
    // so "cycle":"4" gives 0, while 2.9 loses its fraction and gives 2. A date that cannot be read
    // gives an empty text, not an error. The first unsent document's date always ends in
    // T00:00:00, so 18:45:00 in the second answer is dropped.
    const Case cases[] = {
        // The register's "Z" times are its local clock: nothing is shifted.
        {"full report",
         R"({"result":0,"document":{"cycle":17,"dt":"2024-03-05T14:07:09Z","cash":"1500.00",)"
         R"("notSendedDocs":3,"firstNotSendedDoc":340,"firstNotSendedDocDt":"2024-03-01"}})",
         report("17", "2024-03-05T14:07:09", "3", "340", "2024-03-01T00:00:00")},
        {"only the date of the first unsent document counts",
         R"({"result":0,"document":{"cycle":2,"dt":"2024-12-31T23:59:59Z","notSendedDocs":1,)"
         R"("firstNotSendedDoc":7,"firstNotSendedDocDt":"2024-12-30T18:45:00Z"}})",
         report("2", "2024-12-31T23:59:59", "1", "7", "2024-12-30T00:00:00")},
        {"nothing unsent",
         R"({"result":0,"document":{"cycle":4,"dt":"2024-03-05T14:07:09Z","notSendedDocs":0}})",
         report("4", "2024-03-05T14:07:09", "0", "0", "")},
        {"unreadable dates and mistyped numbers",
         R"({"result":0,"document":{"cycle":"4","dt":"yesterday","notSendedDocs":2.9,)"
         R"("firstNotSendedDocDt":"soon"}})",
         report("0", "", "2", "0", "")},
        {"no document", R"({"result":0})", report("0", "", "0", "0", "")},
    };
    // Both formats ask the same path and must make the same document, so one expected value serves
    // the two passes.
    for (const bool format105 : {false, true}) {
        use105(format105);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (format105 ? ", 1.05" : ", 1.2"));
            reg.on("GET", kReportPath).reply(200, c.answer);
            const CallResult r = settlements();
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool());
            // Parameter 2 is the output text. The whole document is compared, so an extra
            // attribute fails the case as surely as a missing one.
            EXPECT_EQ(readOutput(r.text(2)), (Output{kDeclaration, c.expected, {}}));
        }
    }
}

}  // namespace
}  // namespace operations_test
