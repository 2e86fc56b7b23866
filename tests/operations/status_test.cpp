// GetCurrentStatus: the output document each dialect makes of the register's status.
#include <clocale>

#include "operations_fixture.h"

using namespace velto;

namespace operations_test {
namespace {

constexpr const char* kDeclaration = R"(xml version="1.0" encoding="UTF-8")";
constexpr long kHour = 3600;
// Two days lie well beyond the point where an open shift turns from state 2 to state 3, and an
// hour well before it. The tests pin no exact limit between them.
constexpr long kTwoDays = 2 * 86400;

// One answer body of the register and the full list of attributes the output must have for it.
struct StatusCase {
    const char* name;
    std::string answer;
    Attributes expected;
};

class GetCurrentStatusTest : public OperationTest {
  protected:
    // Runs every case against one register path. Both formats share it, so a test has to choose
    // its format with use105 before calling.
    void expectOutputs(const std::vector<StatusCase>& cases, const char* path) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            // The answer is set anew before each call, so the call meets this case's body.
            reg.on("GET", path).reply(200, c.answer);
            const CallResult r = callMethod("GetCurrentStatus");
            // The output parameter is read only after this check, since a failed call need not
            // have filled it.
            ASSERT_TRUE(r.ok);
            EXPECT_TRUE(r.retBool());
            EXPECT_EQ(r.type(2), VTYPE_PWSTR);
            EXPECT_EQ(readOutput(r.text(2)), (Output{kDeclaration, c.expected, {}}));
        }
    }
};

// ---- format 1.2 ----------------------------------------------------------------

std::string status12(const std::string& fs) {
    return R"({"status":{"fs":{)" + fs + "}}}";
}

// The members have no outer braces and no comma at the end, so each case appends its own members
// starting with a comma. The "status" here is a member of fs, not the outer one that status12
// adds.
constexpr const char* kFs12 =
    R"("cycle":17,"status":{"lastFd":345},"receipt":12,"transport":{"messagesCount":3,)"
    R"("firstDocNumber":340,"firstDocDt":"2024-03-05T10:20:30Z"})";

// Matches kFs12, so only the shift state is left to the case: 1 for a shift not open, 2 for an
// open one, 3 for one open too long or with no readable opening time.
Attributes expected12(const char* shiftState) {
    return {{"ShiftNumber", "17"},
            {"CheckNumber", "345"},
            {"ShiftClosingCheckNumber", "12"},
            {"ShiftState", shiftState},
            {"CashBalance", "0"},
            {"BacklogDocumentsCounter", "3"},
            {"BacklogDocumentFirstNumber", "340"},
            {"BacklogDocumentFirstDateTime", "2024-03-05T10:20:30"}};
}

TEST_F(GetCurrentStatusTest, Format12ReadsTheShiftStateAndCounters) {
    const char* kIsoZ = "%Y-%m-%dT%H:%M:%SZ";
    // The state depends on the age of the shift, so the opening times are counted back from the
    // moment of the run. A fixed date would always read as too old.
    const std::string hourAgo = localTimeAgo(kHour, kIsoZ);
    const std::string twoDaysAgo = localTimeAgo(kTwoDays, kIsoZ);
    // An open shift without a usable opening time counts as 3, not 2, but the open flag decides
    // first: without it even a fresh opening time gives 1. In the mistyped case
    // "cycleIsOpen":"true" is a string and so no flag, the quoted cycle gives 0, null gives 0,
    // 345.9 is cut to 345 and the boolean receipt counts as 1.
    const std::vector<StatusCase> cases = {
        {"open an hour ago",
         status12(std::string(kFs12) + R"(,"cycleIsOpen":true,"cycleOpenDt":")" + hourAgo + "\""),
         expected12("2")},
        {"open two days ago",
         status12(std::string(kFs12) + R"(,"cycleIsOpen":true,"cycleOpenDt":")" + twoDaysAgo +
                  "\""),
         expected12("3")},
        {"open, opening time missing", status12(std::string(kFs12) + R"(,"cycleIsOpen":true)"),
         expected12("3")},
        {"open, opening time unreadable",
         status12(std::string(kFs12) + R"(,"cycleIsOpen":true,"cycleOpenDt":"yesterday")"),
         expected12("3")},
        {"open flag missing", status12(std::string(kFs12) + R"(,"cycleOpenDt":")" + hourAgo + "\""),
         expected12("1")},
        {"closed", status12(std::string(kFs12) + R"(,"cycleIsOpen":false)"), expected12("1")},
        {"empty answer object",
         "{}",
         {{"ShiftNumber", "0"},
          {"CheckNumber", "0"},
          {"ShiftClosingCheckNumber", "0"},
          {"ShiftState", "1"},
          {"CashBalance", "0"},
          {"BacklogDocumentsCounter", "0"},
          {"BacklogDocumentFirstNumber", "0"},
          {"BacklogDocumentFirstDateTime", ""}}},
        // Values of another type read as their defaults; a cash balance is never reported.
        {"mistyped values",
         status12(R"("cycle":"17","status":{"lastFd":345.9},"receipt":true,"cycleIsOpen":"true",)"
                  R"("cash":50000,"transport":{"messagesCount":null,"firstDocNumber":340,)"
                  R"("firstDocDt":"05 Mar 2024 10:20:30 +0500"})"),
         {{"ShiftNumber", "0"},
          {"CheckNumber", "345"},
          {"ShiftClosingCheckNumber", "1"},
          {"ShiftState", "1"},
          {"CashBalance", "0"},
          {"BacklogDocumentsCounter", "0"},
          {"BacklogDocumentFirstNumber", "340"},
          {"BacklogDocumentFirstDateTime", ""}}},
    };
    expectOutputs(cases, "/api012/v1/cashboxstatus.json");
}

// ---- format 1.05 ---------------------------------------------------------------

struct Status105 {
    std::string cycleNumber = "17";
    std::string opened;
    std::string closed;
    // A whole number of kopecks: 12345 must come out as 123.45.
    std::string cash = "12345";
    std::string firstDocDt = "05 Mar 2024 10:20:30 +0500";
};

// Fields go in as they are, without escaping, so they must hold no markup. The first document
// number is written 0340 to show that its leading zero survives.
std::string status105(const Status105& s) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cashboxStatus>"
           "<cycleNumber>" +
           s.cycleNumber + "</cycleNumber><lastCheckNumber>12</lastCheckNumber><cycleOpened>" +
           s.opened + "</cycleOpened><cycleClosed>" + s.closed + "</cycleClosed><cash>" + s.cash +
           "</cash><fsStatus><lastDocNumber>345</lastDocNumber><transport>"
           "<offlineDocsCount>3</offlineDocsCount><firstDocNumber>0340</firstDocNumber>"
           "<firstDocDt>" +
           s.firstDocDt + "</firstDocDt></transport></fsStatus></cashboxStatus>";
}

// 2024-03-05 10:20:30 Moscow time: the zone offset of the text is not applied.
constexpr const char* kFirstDocSeconds = "1709623230";

// Matches the defaults of Status105. Unlike format 1.2, the cash is reported, the backlog number
// stays the text "0340" and the date comes out as seconds.
Attributes expected105(const char* shiftState, const char* cash = "123.45",
                       const char* shiftNumber = "17") {
    return {{"ShiftNumber", shiftNumber},
            {"CheckNumber", "345"},
            {"ShiftClosingCheckNumber", "12"},
            {"ShiftState", shiftState},
            {"CashBalance", cash},
            {"BacklogDocumentsCounter", "3"},
            {"BacklogDocumentFirstNumber", "0340"},
            {"BacklogDocumentFirstDateTime", kFirstDocSeconds}};
}

TEST_F(GetCurrentStatusTest, Format105ReadsTheShiftStateCashAndBacklog) {
    use105(true);
    const char* k105 = "%d %b %Y %H:%M:%S %z";
    const std::string hourAgo = localTimeAgo(kHour, k105);
    const std::string twoDaysAgo = localTimeAgo(kTwoDays, k105);

    // 110 kopecks divided by 100 have no exact binary form and show as 1.1000000000000001 at 17
    // significant digits, while 123.45 comes out short at the same precision. A cycle number that
    // is not a number gives -1.
    Attributes unreadable = expected105("1", "1.1000000000000001", "-1");
    // This works because the date is the last attribute expected105 lists; one added after it
    // would be dropped instead.
    unreadable.pop_back();  // no BacklogDocumentFirstDateTime for a date that does not read

    // A closing time alone makes the shift closed: in that case it is far earlier than the opening
    // an hour ago, and the state is still 1. An answer that is no XML, or has another root, still
    // makes a document: numbers read as -1, the cash as -1 / 100 = -0.01, the backlog texts as
    // empty, and the date is left out.
    const std::vector<StatusCase> cases = {
        {"open an hour ago", status105({.opened = hourAgo}), expected105("2")},
        {"open two days ago", status105({.opened = twoDaysAgo}), expected105("3")},
        {"opening time unreadable", status105({.opened = "yesterday"}), expected105("3")},
        {"opened, then closed",
         status105({.opened = hourAgo, .closed = "05 Mar 2024 22:00:00 +0300"}), expected105("1")},
        {"never opened", status105({}), expected105("1")},
        {"zero cash", status105({.cash = "0"}), expected105("1", "0")},
        {"odd values",
         status105({.cycleNumber = "seventeen", .cash = "110", .firstDocDt = "05.03.2024"}),
         unreadable},
        {"not XML",
         "Service Unavailable",
         {{"ShiftNumber", "-1"},
          {"CheckNumber", "-1"},
          {"ShiftClosingCheckNumber", "-1"},
          {"ShiftState", "1"},
          {"CashBalance", "-0.01"},
          {"BacklogDocumentsCounter", ""},
          {"BacklogDocumentFirstNumber", ""}}},
        {"another root",
         "<status><cycleNumber>17</cycleNumber><cash>100</cash></status>",
         {{"ShiftNumber", "-1"},
          {"CheckNumber", "-1"},
          {"ShiftClosingCheckNumber", "-1"},
          {"ShiftState", "1"},
          {"CashBalance", "-0.01"},
          {"BacklogDocumentsCounter", ""},
          {"BacklogDocumentFirstNumber", ""}}},
    };
    expectOutputs(cases, "/cashboxstatus.xml");
}

// The host may switch the process to a locale with a decimal comma.
class CommaLocale {
  public:
    CommaLocale() {
        // A null locale name only asks for the current one. The text it returns may be overwritten
        // by the next setlocale, so it is copied into saved_ before the switch.
        const char* current = std::setlocale(LC_ALL, nullptr);
        saved_ = current != nullptr ? current : "C";
        // When the locale is not installed, setlocale returns null and changes nothing, and the
        // test can then skip.
        active_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    }
    // The locale belongs to the whole process, so it is put back however the test ends, by a skip
    // or a failed assertion too. Otherwise later tests would run with the comma.
    ~CommaLocale() { std::setlocale(LC_ALL, saved_.c_str()); }
    // A copy would restore the locale at its own end, while the first object still counts on the
    // comma.
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool active() const { return active_; }

  private:
    std::string saved_;
    bool active_ = false;
};

TEST_F(GetCurrentStatusTest, Format105WritesAPointWhateverTheLocale) {
    use105(true);
    const CommaLocale locale;
    if (!locale.active()) {
        GTEST_SKIP() << "ru_RU.UTF-8 is not installed (scripts/bootstrap makes it)";
    }
    // Without a real decimal comma in force the test would pass and prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    // The balance of 12345 must still read 123.45 and not 123,45.
    expectOutputs({{"comma locale", status105({}), expected105("1")}}, "/cashboxstatus.xml");
}

}  // namespace
}  // namespace operations_test
