#include <gtest/gtest.h>

#include <variant>

#include "formats/document.h"
#include "scoped_env.h"

using namespace velto;

namespace {

using Keys = std::vector<std::string>;
using Value = std::variant<std::string, std::int32_t, bool>;

// Calls the overload with as many keys as the case has.
Value callGetter(const Json& doc, const Keys& k, const Value& def) {
    if (std::holds_alternative<std::string>(def)) {
        switch (k.size()) {
            case 1:
                return getJSONString(doc, k[0]);
            case 2:
                return getJSONString(doc, k[0], k[1]);
            case 3:
                return getJSONString(doc, k[0], k[1], k[2]);
            case 4:
                return getJSONString(doc, k[0], k[1], k[2], k[3]);
            default:
                return getJSONString(doc, k[0], k[1], k[2], k[3], k[4]);
        }
    }
    if (const auto* d = std::get_if<std::int32_t>(&def)) {
        switch (k.size()) {
            case 1:
                return getJSONInt(doc, k[0], *d);
            case 2:
                return getJSONInt(doc, k[0], k[1], *d);
            case 3:
                return getJSONInt(doc, k[0], k[1], k[2], *d);
            default:
                return getJSONInt(doc, k[0], k[1], k[2], k[3], *d);
        }
    }
    const bool d = std::get<bool>(def);
    switch (k.size()) {
        case 1:
            return getJSONBool(doc, k[0], d);
        case 2:
            return getJSONBool(doc, k[0], k[1], d);
        case 3:
            return getJSONBool(doc, k[0], k[1], k[2], d);
        default:
            return getJSONBool(doc, k[0], k[1], k[2], k[3], d);
    }
}

std::string show(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        return "text \"" + *s + "\"";
    }
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return "int " + std::to_string(*i);
    }
    return std::get<bool>(v) ? "bool true" : "bool false";
}

struct GetterCase {
    const char* doc;
    Keys keys;
    Value def;  // also picks the getter: text, int or bool
    Value expected;
    const char* logLine;  // nullptr: nothing may be logged
};

const GetterCase kGetterCases[] = {
    // Found values of every kind and depth.
    {R"({"a":"x"})", {"a"}, std::string(), std::string("x"), nullptr},
    {R"({"a":{"b":{"c":{"d":{"e":"deep"}}}}})",
     {"a", "b", "c", "d", "e"},
     std::string(),
     std::string("deep"),
     nullptr},
    {R"({"document":{"result":7}})", {"document", "result"}, -1, 7, nullptr},
    {R"({"a":{"b":{"c":{"d":12}}}})", {"a", "b", "c", "d"}, -1, 12, nullptr},
    {R"({"a":{"b":{"c":false}}})", {"a", "b", "c"}, true, false, nullptr},
    // Integers come from numbers, cut towards zero, and from booleans.
    {R"({"n":2.9})", {"n"}, -1, 2, nullptr},
    {R"({"n":-2.9})", {"n"}, -1, -2, nullptr},
    {R"({"n":true})", {"n"}, -1, 1, nullptr},
    {R"({"n":false})", {"n"}, -1, 0, nullptr},
    {R"({"n":-2147483648})", {"n"}, 5, std::numeric_limits<std::int32_t>::min(), nullptr},
    // Missing pieces give the default quietly.
    {R"({"a":"x"})", {"b"}, std::string("unused"), std::string(), nullptr},
    {R"({"a":"x"})", {"missing"}, 42, 42, nullptr},
    {R"({"a":{"b":1}})", {"a", "missing"}, true, true, nullptr},
    {R"([1,2,3])", {"a"}, 9, 9, nullptr},
    {R"("text")", {"a"}, false, false, nullptr},
    // A step that is not an object ends the walk without a log entry.
    {R"({"a":"x"})", {"a", "b"}, std::string(), std::string(), nullptr},
    {R"({"a":[{"b":1}]})", {"a", "b"}, 3, 3, nullptr},
    // A member of the wrong type: default, and the library's description logged
    // under the prefix of the getter that tried the conversion, with its key.
    {R"({"result":"0"})",
     {"result"},
     -7,
     -7,
     "get JSON int 1 error result - [json.exception.type_error.302] type must be number, but "
     "is string"},
    {R"({"a":5})",
     {"a"},
     std::string(),
     std::string(),
     "get JSON string 1 error a - [json.exception.type_error.302] type must be string, but is "
     "number"},
    {R"({"ok":1})",
     {"ok"},
     true,
     true,
     "get JSON bool 1 error ok - [json.exception.type_error.302] type must be boolean, but is "
     "number"},
    {R"({"a":{"b":{"c":{"d":{"e":null}}}}})",
     {"a", "b", "c", "d", "e"},
     std::string(),
     std::string(),
     "get JSON string 1 error e - [json.exception.type_error.302] type must be string, but is "
     "null"},
    {R"({"a":{"b":{"c":{"d":[1]}}}})",
     {"a", "b", "c", "d"},
     4,
     4,
     "get JSON int 1 error d - [json.exception.type_error.302] type must be number, but is "
     "array"},
    // A number beyond 32 bits is refused rather than wrapped.
    {R"({"n":4294967297})",
     {"n"},
     -1,
     -1,
     "get JSON int 1 error n - number 4294967297 does not fit a 32-bit integer"},
    {R"({"n":-3e10})",
     {"n"},
     -1,
     -1,
     "get JSON int 1 error n - number -30000000000.0 does not fit a 32-bit integer"},
};

class JsonGetters : public ::testing::Test {
  protected:
    testenv::LogFolder log_;
};

TEST_F(JsonGetters, ReturnValueOrDefaultAndLogConversionFailures) {
    ASSERT_TRUE(log_.ready());
    for (const auto& c : kGetterCases) {
        std::string path;
        for (const auto& k : c.keys) {
            path += "/" + k;
        }
        SCOPED_TRACE(std::string(c.doc) + " " + path + " default " + show(c.def));
        log_.clear();
        const Json doc = Json::parse(c.doc);

        EXPECT_EQ(show(callGetter(doc, c.keys, c.def)), show(c.expected));

        const auto lines = log_.messages();
        if (c.logLine == nullptr) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{c.logLine});
        }
    }
}

}  // namespace

namespace {

// Texts of an answer that are not UTF-8 are read with U+FFFD, and so is a NUL;
// a control character written as it is is read as if escaped. What is broken
// outside the texts stays a parse failure with the parser's own description.
TEST(ParseJSONAnswer, ReadsTextsThatAreNotUtf8WithReplacementCharacters) {
    struct Case {
        const char* label;
        std::string answer;
        std::optional<std::string> message;  // nullopt: not parsed
    };
    const Case cases[] = {
        {"well formed", R"({"message":"ок \ud83d\ude00"})", "ок \xF0\x9F\x98\x80"},
        {"a byte of another encoding", "{\"message\":\"a\xFFz\"}", "a\xEF\xBF\xBDz"},
        {"a cut sequence at the end of a text", "{\"message\":\"a\xD0\"}", "a\xEF\xBF\xBD"},
        {"an escaped high surrogate alone", R"({"message":"a\uD800z"})", "a\xEF\xBF\xBDz"},
        {"an escaped low surrogate alone", R"({"message":"\udc00\\u"})", "\xEF\xBF\xBD\\u"},
        {"a high surrogate before another escape", R"({"message":"\ud800\n"})", "\xEF\xBF\xBD\n"},
        {"a pair in the wrong order", R"({"message":"\udc00\ud800"})", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        // A NUL would end the text wherever it goes on as a C string.
        {"an escaped NUL", R"({"message":"a\u0000z"})", "a\xEF\xBF\xBDz"},
        {"a NUL as it is", std::string("{\"message\":\"a") + '\0' + "z\"}", "a\xEF\xBF\xBDz"},
        {"a control character as it is", "{\"message\":\"a\x01\tz\"}", "a\x01\tz"},
        {"escape-like text outside strings stays broken", R"({"message":1}\ud800)", std::nullopt},
        {"a byte outside the texts", "{\"message\":\"a\"\xFF}", std::nullopt},
        {"cut answer", "{\"message\":\"a\xFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string reason;
        const std::optional<Json> parsed = parseJSONAnswer(c.answer, reason);
        ASSERT_EQ(parsed.has_value(), c.message.has_value()) << reason;
        if (parsed) {
            EXPECT_EQ(parsed->at("message").get<std::string>(), *c.message);
        } else {
            EXPECT_EQ(reason.rfind("[json.exception.parse_error", 0), 0U) << reason;
        }
    }
}

}  // namespace
