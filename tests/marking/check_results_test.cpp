// What the checks leave behind for the receipt: the map from a decoded mark to
// the register's check result, read by the format 1.2 positions. Driven in the
// test process itself, where the map can be looked at directly.
#include <optional>
#include <string>
#include <vector>

#include "marking/marking.h"
#include "marking_fixture.h"
#include "records/call.h"

using namespace velto;

namespace marking_test {
namespace {

// The marking-code methods called directly, on a session of their own.
class CheckResultsTest : public velto::test::TempDirTest {
  protected:
    // The base fixture goes first, then the session is pointed at the fake register. A 200 with an
    // empty object is all that opening and closing need to succeed here.
    void SetUp() override {
        TempDirTest::SetUp();
        pointAt(reg.baseUrl());
        reg.on("GET", kSessionPath).reply(200, "{}");
    }

    // The Call is built anew once the address has changed, while session_ stays. Stored results
    // have to outlive the replaced Call: the session test below stores one, calls this and still
    // expects to find it after closing.
    void pointAt(const std::string& url) {
        session_.changeOwnSettings([&](DriverSettings& s) { s.BasicURL = url; });
        call_.emplace(session_);
    }
    MarkingState& marking() { return call_->marking(); }
    // Takes the code in Base64, as the host would send it, while the map is keyed by the decoded
    // mark: check("MDEx") concerns "011". SetUp answers only the session path, so a test sets its
    // own reply for the check path first.
    bool check(const std::string& markingCode) {
        return methRequestKM(*call_,
                             requestKMDocument("GUID=\"g\" MarkingCode=\"" + markingCode + "\""))
            .ok;
    }
    bool session(bool open) {
        return open ? methOpenSessionRegistrationKM(*call_, "1")
                    : methCloseSessionRegistrationKM(*call_, "1");
    }
    // Marks in the map's order, each with its stored "checkNo".
    std::vector<std::pair<std::string, int>> stored() {
        std::vector<std::pair<std::string, int>> entries;
        for (const auto& [mark, result] : marking().checkResults()) {
            // A result without "checkNo" shows up as -1. A text that is not JSON would make the
            // parse throw, so this helper suits only maps filled with JSON documents.
            entries.emplace_back(mark, Json::parse(result).value("checkNo", -1));
        }
        return entries;
    }

    FakeRegister reg;
    // Declared before call_, which is built on it: members are destroyed in reverse order, so the
    // Call goes before its session.
    Session session_;
    std::optional<Call> call_;
};

using Entries = std::vector<std::pair<std::string, int>>;

// The marks are checked in the order "022", shoes, "022" and get the numbers 1, 2 and 3. The
// repeat must replace number 1 and also move "022" behind the shoes, which leaves shoes with 2 and
// then "022" with 3.
TEST_F(CheckResultsTest, EachMarkKeepsItsLatestCheckAndTheLatestChecksComeLast) {
    int checks = 0;
    // Echoes the mark of the request, because the result is filed under the rawLabel of the
    // answer. The growing checkNo tells which check a stored document came from.
    reg.on("POST", kLabelCheckPath).respond([&checks](const RecordedRequest& r) {
        const auto body = Json::parse(r.body);
        return Reply{200, Json{{"result", 0},
                               {"document",
                                {{"rawLabel", body["document"]["rawLabel"]},
                                 {"reqResult", 1},
                                 {"checkNo", ++checks}}}}
                              .dump()};
    });
    ASSERT_TRUE(check("MDIy"));
    ASSERT_TRUE(check(kShoesBase64));
    ASSERT_TRUE(check("MDIy"));

    EXPECT_EQ(stored(), (Entries{{kShoes, 2}, {"022", 3}}));
    // The whole document is kept, as the register sent it.
    const auto kept = marking().findCheckResult(kShoes);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(Json::parse(*kept), Json::parse(std::string(R"({"rawLabel":")") +
                                              "0104650117240279215Qbag!\\u001d93Zjqw" +
                                              R"(","reqResult":1,"checkNo":2})"));
}

// Whether a check succeeds and whether its result is kept are separate matters. The first three
// answers fail the check; the other five pass it, yet give no usable mark to file the document
// under, so nothing is stored.
TEST_F(CheckResultsTest, OnlyAnAnswerWithItsMarkIsKept) {
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
    };
    const Case cases[] = {
        {"refused", {200, R"({"result":5,"message":"m","document":{"rawLabel":"011"}})"}, false},
        {"not JSON", {200, R"({"result":0,"document":{"rawLabel":"011")"}, false},
        {"no answer", {502, R"({"result":0,"document":{"rawLabel":"011"}})"}, false},
        {"no document", {200, R"({"result":0})"}, true},
        {"document without rawLabel", {200, R"({"result":0,"document":{"reqResult":1}})"}, true},
        {"rawLabel not a text", {200, R"({"result":0,"document":{"rawLabel":11}})"}, true},
        {"empty rawLabel", {200, R"({"result":0,"document":{"rawLabel":""}})"}, true},
        {"document not an object", {200, R"({"result":0,"document":"011"})"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from one known entry under another mark. Were the answer for "011"
        // kept, a second entry would appear; were the map cleared or overwritten, "022" with 1
        // would be missing.
        marking().clearCheckResults();
        marking().storeCheckResult("022", R"({"checkNo":1})");
        reg.on("POST", kLabelCheckPath).respond([reply = c.reply](const RecordedRequest&) {
            return reply;
        });
        EXPECT_EQ(check("MDEx"), c.ok);
        EXPECT_EQ(stored(), (Entries{{"022", 1}}));
    }
}

TEST_F(CheckResultsTest, OnlyOpeningASessionForgetsTheResults) {
    ClosedPort closed;
    struct Case {
        const char* name;
        bool open;
        bool reachable;
        Entries after;
    };
    // Opening clears the map even when the register cannot be reached, so the clearing must not
    // wait for an answer. Closing leaves the map alone whether or not it is answered.
    const Case cases[] = {
        {"closing keeps them", false, true, {{"011", 1}}},
        {"closing unanswered keeps them", false, false, {{"011", 1}}},
        {"opening forgets them", true, true, {}},
        {"opening forgets them before it asks the register", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stored anew in each round, since the opening cases empty the map. Where the entry is
        // still there, the same mark is replaced and the map stays at one entry.
        marking().storeCheckResult("011", R"({"checkNo":1})");
        pointAt(c.reachable ? reg.baseUrl() : closed.baseUrl());
        // The return value follows the register alone: true when it answers, false on the closed
        // port, for opening and closing alike.
        EXPECT_EQ(session(c.open), c.reachable);
        EXPECT_EQ(stored(), c.after);
    }
}

// A shop checks thousands of codes, and a register may answer with anything:
// what is kept stays bounded, and the results checked longest ago go first.
TEST(CheckResultsBounds, TheOldestGoFirstPastEitherBound) {
    struct Case {
        const char* name;
        std::size_t marks;
        std::size_t documentSize;
        std::size_t keptMarks;  // the newest ones
    };
    // The mark counts towards the bytes too: 1048568 for the document and 8 for the mark make
    // exactly 1048576, so the number of marks that fit is kMaxBytes divided by one megabyte.
    const std::size_t perMegabyte = 1024 * 1024 - 8;  // a mark of 8 characters beside it
    const Case cases[] = {
        {"within both", 100, 10, 100},
        {"past the number", CheckResults::kMaxEntries + 5, 10, CheckResults::kMaxEntries},
        {"past the bytes", 40, perMegabyte, CheckResults::kMaxBytes / (1024 * 1024)},
        {"one larger than all that may be kept", 1, CheckResults::kMaxBytes, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Eight digits each, so that every mark takes the same room.
        const auto markOf = [](std::size_t i) {
            // Pads with zeros on the left, so 37 becomes "00000037". The index must not pass eight
            // digits, or the unsigned subtraction would wrap round.
            std::string digits = std::to_string(i);
            return std::string(8 - digits.size(), '0') + digits;
        };
        CheckResults results;
        // The oldest entry of all, and so the first to go once a bound is passed. It also shows
        // that a document too large to keep pushes nothing out.
        ASSERT_TRUE(results.store("earlier", "{}"));
        for (std::size_t i = 0; i < c.marks; ++i) {
            // The return value is not checked here, because in the last case the store is expected
            // to leave the map as it was. The filler is no JSON: the map keeps texts without
            // reading them.
            results.store(markOf(i), std::string(c.documentSize, 'x'));
        }
        // Has to be handled apart: with one mark and none kept, the checks below would look for
        // mark 1, which was never stored.
        if (c.keptMarks == 0) {
            EXPECT_EQ(results.size(), 1U);  // the one too large changed nothing
            EXPECT_NE(results.find("earlier"), nullptr);
            continue;
        }
        EXPECT_LE(results.bytes(), CheckResults::kMaxBytes);
        // "earlier" is still counted when no mark had to go: 100 marks within both bounds give a
        // size of 101. Past a bound it is gone, and only the newest marks count.
        EXPECT_EQ(results.size(), c.keptMarks + (c.keptMarks == c.marks ? 1 : 0));
        EXPECT_NE(results.find(markOf(c.marks - 1)), nullptr);
        // Tests the exact edge of what is kept. With five marks more than kMaxEntries, mark 5 is
        // the oldest one left and mark 4 must be gone.
        EXPECT_NE(results.find(markOf(c.marks - c.keptMarks)), nullptr);
        if (c.keptMarks < c.marks) {
            EXPECT_EQ(results.find(markOf(c.marks - c.keptMarks - 1)), nullptr);
            EXPECT_EQ(results.find("earlier"), nullptr);
        }
    }
}

TEST(PutXMLValueToOutJSONDoc, CopiesOneAttributeOfTheTopElement) {
    const char* xml = R"(<Doc A="a" Empty=""><Inner B="b"/></Doc>)";
    struct Case {
        const char* name;
        const char* element;
        const char* attr;
        const char* defaultValue;  // nullptr: the form without a default
        Json before;
        Json after;
    };
    const Json start = Json::parse(R"({"document":{"x":1}})");
    // An empty attribute is treated like an absent one, and an empty default like none. The value
    // arrives as text, so "0" stays a string, and a missing "document" object is created only when
    // there is something to write.
    const Case cases[] = {
        {"copied as text", "Doc", "A", nullptr, start,
         Json::parse(R"({"document":{"x":1,"k":"a"}})")},
        {"object created", "Doc", "A", nullptr, Json::object(),
         Json::parse(R"({"document":{"k":"a"}})")},
        {"absent attribute writes nothing", "Doc", "Z", nullptr, start, start},
        {"empty attribute writes nothing", "Doc", "Empty", nullptr, start, start},
        {"absent attribute takes the default", "Doc", "Z", "0", start,
         Json::parse(R"({"document":{"x":1,"k":"0"}})")},
        {"empty attribute takes the default", "Doc", "Empty", "1", start,
         Json::parse(R"({"document":{"x":1,"k":"1"}})")},
        {"empty default writes nothing", "Doc", "Z", "", start, start},
        {"the attribute wins over the default", "Doc", "A", "0", start,
         Json::parse(R"({"document":{"x":1,"k":"a"}})")},
        {"only top elements are looked at", "Inner", "B", nullptr, start, start},
        {"an object key holding a text is left alone", "Doc", "A", nullptr,
         Json::parse(R"({"document":"text"})"), Json::parse(R"({"document":"text"})")},
    };
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(xml), tinyxml2::XML_SUCCESS);
    Session session;
    const Call call(session);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Works on a copy, since the call changes the document in place and the table is constant.
        Json request = c.before;
        // nullptr selects the overload without a default. An empty string still goes through the
        // one with a default, and must write nothing there.
        if (c.defaultValue) {
            putXMLValueToOutJSONDoc(call, doc, request, "document", "k", c.element, c.attr,
                                    c.defaultValue);
        } else {
            putXMLValueToOutJSONDoc(call, doc, request, "document", "k", c.element, c.attr);
        }
        EXPECT_EQ(request.dump(), c.after.dump());
    }
}

}  // namespace
}  // namespace marking_test
