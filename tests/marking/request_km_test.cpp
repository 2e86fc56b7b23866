// RequestKM through the built add-in: what reaches the register's check service,
// what the host gets back, and what is refused before anything is sent.
#include <string>
#include <vector>

#include "marking_fixture.h"

using namespace velto;

namespace marking_test {
namespace {

// The three codes differ, so that a mix-up between them would show in the result attributes.
constexpr const char* kAnswered =
    R"({"result":0,"document":{"rawLabel":"011","reqCode2105":1,"st2109":2,"reqResult":3}})";

// GUID and WaitForResult never reach the register. Without a value, unit goes out as "0" and
// quantity as "1", while mark, status and fraction are left out altogether; an empty attribute has
// the same effect as a missing one.
TEST_F(MarkingHostTest, RequestCarriesTheHostTextsWithTheirDefaults) {
    struct Case {
        const char* name;
        std::string document;
        const char* expected;  // the body, compared as parsed JSON
    };
    // The comparison tells texts from numbers: quantity "1.5" stays a string as the host wrote it,
    // while checkFlags is the number 255. PlannedStatus is expected under two keys, expectedStatus
    // and excpectedStatus, and Numerator under nominator. Half a fraction is passed on with the
    // half it has.
    const Case cases[] = {
        {"only a marking code",
         requestKMDocument(std::string("GUID=\"g\" MarkingCode=\"") + kShoesBase64 + "\""),
         R"({"document":{"unit":"0","quantity":"1",
             "rawLabel":"0104650117240279215Qbag!\u001d93Zjqw","checkFlags":255}})"},
        {"every field, texts sent unchanged",
         requestKMDocument(
             R"(GUID="g" WaitForResult="false" MarkingCode="MDEx" PlannedStatus="2"
                Quantity="1.5" MeasureOfQuantity="11")",
             R"(<FractionalQuantity Numerator="1" Denominator="3"/>)"),
         R"({"document":{"unit":"11","quantity":"1.5","expectedStatus":"2",
             "excpectedStatus":"2","rawLabel":"011",
             "fraction":{"denominator":"3","nominator":"1"},"checkFlags":255}})"},
        {"no code, status or fraction", requestKMDocument(R"(GUID="g" Quantity="2")"),
         R"({"document":{"unit":"0","quantity":"2","checkFlags":255}})"},
        {"empty texts count as absent",
         requestKMDocument(R"(MarkingCode="" PlannedStatus="" Quantity="" MeasureOfQuantity="")",
                           R"(<FractionalQuantity Numerator="" Denominator=""/>)"),
         R"({"document":{"unit":"0","quantity":"1","checkFlags":255}})"},
        {"half a fraction", requestKMDocument("", R"(<FractionalQuantity Numerator="1"/>)"),
         R"({"document":{"unit":"0","quantity":"1","fraction":{"nominator":"1"},
             "checkFlags":255}})"},
    };
    reg.on("POST", kLabelCheckPath).reply(200, kAnswered);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the count of 1 below apply to this case alone.
        reg.clearRequests();
        EXPECT_TRUE(requestKM(c.document).retBool()) << addin->lastError().text;
        ASSERT_EQ(reg.requestCount(), 1U);
        const RecordedRequest sent = reg.lastRequest();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.target, kLabelCheckPath);
        EXPECT_EQ(sent.user, "kassir");
        EXPECT_EQ(sent.password, "s3cr3t");
        // A body that is not JSON parses into a discarded value, which equals no expected
        // document, so the case fails here instead of throwing.
        EXPECT_EQ(nlohmann::json::parse(sent.body, nullptr, false),
                  nlohmann::json::parse(c.expected));
        // Looking for spaces and line breaks is enough to prove the body compact, since no text in
        // the cases above contains one.
        EXPECT_EQ(sent.body.find_first_of(" \n"), std::string::npos)
            << "not compact: " << sent.body;
    }
}

// Each answer is checked in three places: what RequestKM returns, what the last error holds
// afterwards, and what GetProcessingKMResult then hands out.
TEST_F(MarkingHostTest, AnswerBecomesTheResultDocumentOrALastError) {
    using Attributes = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        const char* name;
        Reply reply;
        bool ok;
        Attributes result;  // empty: nothing handed to the host
        int code;           // expected last error
        std::string text;   // expected last error text; empty: contains `textPart`
        std::string textPart;
    };
    // HandleCode, StatusInfo and ResultCode are reqCode2105, st2109 and reqResult of the answer,
    // and GUID is that of the second request.
    const Attributes codes123{{"<root>", "ProcessingKMResult"},
                              {"GUID", "g-2"},
                              {"HandleCode", "1"},
                              {"StatusInfo", "2"},
                              {"ResultCode", "3"},
                              {"Result", "True"}};
    // Without a document in the answer the codes fall back to 0, and the check still counts as
    // successful.
    const Attributes codes000{{"<root>", "ProcessingKMResult"},
                              {"GUID", "g-2"},
                              {"HandleCode", "0"},
                              {"StatusInfo", "0"},
                              {"ResultCode", "0"},
                              {"Result", "True"}};
    // The text that goes with code -99 after presetLastError. A successful check must leave both
    // as they are.
    const std::string untouched = "Метод не поддерживается";
    // A refusal by the register replaces only the text and keeps the code, so -99 stays; a missing
    // "result" is reported as -1. No usable answer gives code 2, and a body that is not JSON gives
    // code 3. An empty body with status 200 belongs to the former, not to the JSON errors.
    const Case cases[] = {
        {"checked", {200, kAnswered}, true, codes123, -99, untouched, {}},
        {"answered without a document",
         {200, R"({"result":0})"},
         true,
         codes000,
         -99,
         untouched,
         {}},
        {"document without its mark",
         {200, R"({"result":0,"document":{"reqCode2105":1,"st2109":2,"reqResult":3}})"},
         true,
         codes123,
         -99,
         untouched,
         {}},
        {"refused", {200, R"({"result":3,"message":"x"})"}, false, {}, -99, "Код ошибки 3 x", {}},
        {"no result at all",
         {200, R"({"message":"нет кода"})"},
         false,
         {},
         -99,
         "Код ошибки -1 нет кода",
         {}},
        {"not JSON", {200, "<html>busy</html>"}, false, {}, 3, {}, " RequestKM JSON: "},
        {"server error", {500, kAnswered}, false, {}, 2, "RequestKM HTTP error", {}},
        {"empty body", {200, ""}, false, {}, 2, "RequestKM HTTP error", {}},
        {"connection dropped", Reply{.drop = true}, false, {}, 2, "RequestKM HTTP error", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An earlier success, so that a failure is seen to forget its result.
        reg.on("POST", kLabelCheckPath).reply(200, kAnswered);
        ASSERT_TRUE(requestKM(requestKMDocument(R"(GUID="g-1" MarkingCode="MDEx")")).retBool());
        presetLastError();

        // Replaces the good reply given above, so that only the second request meets the answer
        // under test.
        reg.on("POST", kLabelCheckPath).respond([reply = c.reply](const RecordedRequest&) {
            return reply;
        });
        // The GUID differs from the earlier "g-1", so a result left over from the first request
        // could not pass for this one.
        const CallResult r = requestKM(requestKMDocument(R"(GUID="g-2" MarkingCode="MDEx")"));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.retBool(), c.ok);
        const auto error = addin->lastError();
        EXPECT_EQ(error.code, c.code);
        if (!c.text.empty()) {
            EXPECT_EQ(error.text, c.text);
        } else {
            EXPECT_NE(error.text.find(c.textPart), std::string::npos) << error.text;
        }

        // Reading the result returns true even when there is none. The third parameter tells the
        // two apart: 0 with a result text, 1 with the text left empty.
        const CallResult stored = processingResult();
        EXPECT_TRUE(stored.retBool());
        if (c.ok) {
            EXPECT_EQ(resultAttributes(r.text(2)), c.result);
            // rfind with position 0 matches only at the very start, so this demands that the text
            // begins with the XML declaration.
            EXPECT_EQ(r.text(2).rfind(R"(<?xml version="1.0" encoding="UTF-8"?>)", 0), 0U)
                << r.text(2);
            EXPECT_EQ(stored.integer(2), 0);
            EXPECT_EQ(stored.text(1), r.text(2));
        } else {
            EXPECT_EQ(r.type(2), VTYPE_EMPTY);
            EXPECT_EQ(stored.integer(2), 1);
            EXPECT_EQ(stored.type(1), VTYPE_EMPTY);
        }
    }
}

// A document that cannot be used is refused with code 3, before any request goes out, and the
// result of the check before it is forgotten.
TEST_F(MarkingHostTest, BrokenRequestDocumentIsRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        std::string document;
        const char* textPart;
    };
    // The root itself must be RequestKM; one nested in CheckPackage is not looked for. For values
    // that are no text, the expected part stops at the opening quote or after "g-", just before
    // the bytes that cannot be compared as text.
    const Case cases[] = {
        {"empty", "", "RequestKM XML parse error: "},
        {"not XML", "MarkingCode=MDEx", "RequestKM XML parse error: "},
        {"unclosed", R"(<RequestKM MarkingCode="MDEx">)", "RequestKM XML parse error: "},
        {"another root", R"(<CheckPackage><RequestKM MarkingCode="MDEx"/></CheckPackage>)",
         "нет корневого элемента RequestKM (найден CheckPackage)"},
        // References to half a surrogate pair parse into bytes that are no text;
        // the refusal names the attribute that holds one, not the marking code.
        {"planned status that is no text",
         R"(<RequestKM GUID="g-2" MarkingCode="MDEx" PlannedStatus="&#xD800;"/>)",
         "RequestKM: RequestKM PlannedStatus=\""},
        {"GUID that is no text", R"(<RequestKM GUID="g-&#xDC00;" MarkingCode="MDEx"/>)",
         "RequestKM: RequestKM GUID=\"g-"},
        {"fraction that is no text",
         R"(<RequestKM MarkingCode="MDEx"><FractionalQuantity Numerator="1"
            Denominator="&#xDBFF;"/></RequestKM>)",
         "RequestKM: FractionalQuantity Denominator=\""},
    };
    reg.on("POST", kLabelCheckPath).reply(200, kAnswered);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good check first, so that there is a stored result to lose. Its request is then
        // cleared, or the count of 0 below would fail.
        ASSERT_TRUE(requestKM(requestKMDocument(R"(GUID="g-1" MarkingCode="MDEx")")).retBool());
        reg.clearRequests();

        const CallResult r = requestKM(c.document);
        EXPECT_FALSE(r.retBool());
        EXPECT_EQ(r.type(2), VTYPE_EMPTY);
        EXPECT_EQ(reg.requestCount(), 0U);
        const auto error = addin->lastError();
        EXPECT_EQ(error.code, 3);
        EXPECT_NE(error.text.find(c.textPart), std::string::npos) << error.text;
        // 1 means that no result is stored: the refused document has dropped the one from "g-1".
        EXPECT_EQ(processingResult().integer(2), 1);
    }
}

}  // namespace
}  // namespace marking_test
