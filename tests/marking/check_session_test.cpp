// The check session as the host drives it around a sale: opening, checks of
// several codes, reading the last result back, closing; and what each method
// does when the register cannot be used or the other dialect is set.
#include <functional>
#include <string>
#include <vector>

#include "marking_fixture.h"

using namespace velto;

namespace marking_test {
namespace {

// Answers a check with the mark it was asked about, numbering the checks.
Reply echoMark(const RecordedRequest& request, int number) {
    // Parsing without exceptions gives a discarded value for a broken body. The lookups below have
    // no fallback, so this helper is only for requests that carry document.rawLabel.
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    const nlohmann::json answer = {{"result", 0},
                                   {"document",
                                    {{"rawLabel", body["document"]["rawLabel"]},
                                     {"reqCode2105", 0},
                                     {"st2109", 1},
                                     {"reqResult", number}}}};
    return Reply{200, answer.dump()};
}

// Follows one sale: open, check shoes, check milk, read the result twice, confirm, close. The
// checks are numbered 1 and 2, and the number comes back as ResultCode, so it shows which check a
// result belongs to.
TEST_F(MarkingHostTest, SessionWithTwoChecksAndTheLastResultReadTwice) {
    int checks = 0;
    reg.on("POST", kLabelCheckPath).respond([&checks](const RecordedRequest& r) {
        return echoMark(r, ++checks);
    });
    // Whatever the register says to the session calls, only its answering counts.
    reg.on("GET", kSessionPath).reply(200, "no JSON here");

    EXPECT_TRUE(addin->call("OpenSessionRegistrationKM", {Arg::text("kkt-7")}).retBool());
    const CallResult shoes = requestKM(
        requestKMDocument(std::string("GUID=\"g-shoes\" MarkingCode=\"") + kShoesBase64 + "\""));
    const CallResult milk = requestKM(requestKMDocument(R"(GUID="g-milk" MarkingCode="MDEx")"));
    ASSERT_TRUE(shoes.retBool());
    ASSERT_TRUE(milk.retBool());
    // GUID comes from the host's request, the three codes from the register's answer: reqCode2105
    // 0 becomes HandleCode, st2109 1 becomes StatusInfo and reqResult 2, the number of the second
    // check, becomes ResultCode.
    EXPECT_EQ(resultAttributes(milk.text(2)),
              (std::vector<std::pair<std::string, std::string>>{{"<root>", "ProcessingKMResult"},
                                                                {"GUID", "g-milk"},
                                                                {"HandleCode", "0"},
                                                                {"StatusInfo", "1"},
                                                                {"ResultCode", "2"},
                                                                {"Result", "True"}}));

    // The request GUID plays no part: the last check is what the host gets.
    for (int i = 0; i < 2; ++i) {
        // Reading must not use the result up, so the second round expects the same text as the
        // first.
        SCOPED_TRACE(i);
        // The second argument goes in as a GUID and comes back holding the result text. The shoes
        // are asked for, yet the milk result is returned. The third argument comes back as 0 when
        // there is a result.
        const CallResult r = addin->call("GetProcessingKMResult",
                                         {Arg::text("1"), Arg::text("g-shoes"), Arg::out()});
        EXPECT_TRUE(r.retBool());
        EXPECT_EQ(r.integer(2), 0);
        EXPECT_EQ(r.text(1), milk.text(2));
    }

    // Confirming succeeds without reaching the register: the list of requests below has no entry
    // for it.
    const CallResult confirm =
        addin->call("ConfirmKM", {Arg::text("kkt-7"), Arg::text("g-milk"), Arg::integer(1)});
    EXPECT_TRUE(confirm.retBool());
    EXPECT_TRUE(addin->call("CloseSessionRegistrationKM", {Arg::text("kkt-7")}).retBool());

    std::vector<std::string> sent;
    for (const RecordedRequest& r : reg.requests()) {
        // The login and password set by the fixture must go with the session calls as well as with
        // the checks.
        EXPECT_EQ(r.user, "kassir");
        EXPECT_EQ(r.password, "s3cr3t");
        sent.push_back(r.method + " " + r.target);
    }
    // Closing sends the same GET as opening, so the path stands at both ends. Reading the result
    // twice and confirming add nothing between the last check and the closing.
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /api012/v1/startlabelschecksession.json",
                                              "POST /api012/v1/labelcheck.json",
                                              "POST /api012/v1/labelcheck.json",
                                              "GET /api012/v1/startlabelschecksession.json"}));
    EXPECT_TRUE(logHas("methOpenSessionRegistrationKM entry deviceID = kkt-7"));
    EXPECT_TRUE(logHas("methConfirmKM entry deviceID = kkt-7 guid=g-milk confirmationType=1"));
    // The log holds the decoded mark with its raw group separator, not the Base64 text the host
    // sent.
    EXPECT_TRUE(logHas(std::string("rawLabel appends ") + kShoes));
    EXPECT_TRUE(logHas("methCloseSessionRegistrationKM entry deviceID = kkt-7"));
}

TEST_F(MarkingHostTest, SessionCallsWithoutAnAnswerFail) {
    ClosedPort closed;
    struct Case {
        const char* name;
        bool unreachable;
        Reply reply;
    };
    // For the unreachable case the reply is never used, as the address points at a closed port. An
    // empty body fails even with status 200, because a session call counts as answered only when
    // something comes back.
    const Case cases[] = {
        {"unreachable", true, {}},
        {"server error", false, {503, "{}"}},
        {"empty answer", false, {200, ""}},
        {"connection dropped", false, Reply{.drop = true}},
    };
    for (const char* method : {"OpenSessionRegistrationKM", "CloseSessionRegistrationKM"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method) + ", " + c.name);
            // Set in every round, not only for the unreachable case: the second method starts
            // after the closed port was in use, and would otherwise stay on it.
            ASSERT_TRUE(
                addin->setParameter("BasicURL", c.unreachable ? closed.baseUrl() : reg.baseUrl()));
            reg.on("GET", kSessionPath).respond([reply = c.reply](const RecordedRequest&) {
                return reply;
            });
            const CallResult r = addin->call(method, {Arg::text("1")});
            // The call itself goes through and only its return value is false. The host learns the
            // reason from the last error, with code 2 and the name of the method in the text.
            EXPECT_TRUE(r.ok);
            EXPECT_FALSE(r.retBool());
            const auto error = addin->lastError();
            EXPECT_EQ(error.code, 2);
            EXPECT_EQ(error.text, std::string(method) + " HTTP error");
        }
    }
}

// With use105Version set, the five marking methods return false, send nothing and leave their
// outputs empty. The result of an earlier check must survive this and be readable once the setting
// is switched back.
TEST_F(MarkingHostTest, OtherDialectRefusesAllFiveAndKeepsTheLastResult) {
    reg.on("POST", kLabelCheckPath).respond([](const RecordedRequest& r) {
        return echoMark(r, 7);
    });
    const CallResult checked = requestKM(requestKMDocument(R"(GUID="g" MarkingCode="MDEx")"));
    ASSERT_TRUE(checked.retBool());
    // The order matters: the check has to succeed first, then the last error gets its known code,
    // and the requests are cleared last so that the count of 0 below covers the refused calls
    // alone.
    presetLastError();
    reg.clearRequests();

    ASSERT_TRUE(addin->setParameter("use105Version", true));
    struct Call {
        const char* method;
        std::function<CallResult()> call;
        // Zero-based positions of the parameters that must come back empty.
        std::vector<std::size_t> outputs;
    };
    // The calls are wrapped in lambdas so that they run inside the loop, one at a time under their
    // own trace.
    const Call calls[] = {
        {"OpenSessionRegistrationKM",
         [&] { return addin->call("OpenSessionRegistrationKM", {Arg::text("1")}); },
         {}},
        {"CloseSessionRegistrationKM",
         [&] { return addin->call("CloseSessionRegistrationKM", {Arg::text("1")}); },
         {}},
        {"RequestKM", [&] { return requestKM(requestKMDocument(R"(MarkingCode="MDIy")")); }, {2}},
        {"GetProcessingKMResult", [&] { return processingResult(); }, {1, 2}},
        {"ConfirmKM",
         [&] {
             return addin->call("ConfirmKM", {Arg::text("1"), Arg::text("g"), Arg::integer(1)});
         },
         {}},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.method);
        const CallResult r = c.call();
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.retBool());
        for (std::size_t i : c.outputs) {
            EXPECT_EQ(r.type(i), VTYPE_EMPTY) << "parameter " << i;
        }
    }
    // Checked after all five calls: none of them reached the register, and none replaced the code
    // -99 left by presetLastError.
    EXPECT_EQ(reg.requestCount(), 0U);
    EXPECT_EQ(addin->lastError().code, -99);

    ASSERT_TRUE(addin->setParameter("use105Version", false));
    // The refused RequestKM for another code must not have touched the stored result, so the text
    // is still the one from the check made before the switch.
    const CallResult stored = processingResult();
    EXPECT_EQ(stored.integer(2), 0);
    EXPECT_EQ(stored.text(1), checked.text(2));
}

}  // namespace
}  // namespace marking_test
