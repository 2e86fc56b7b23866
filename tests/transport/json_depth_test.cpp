// The nesting bound that every JSON answer passes before it is parsed.
#include <string>

#include <gtest/gtest.h>

#include "formats/bounded_json.h"
#include "formats/document.h"

using namespace velto;

namespace {

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(JsonNesting, CountsTheLevelsOfBracketsOutsideStrings) {
    struct Case {
        const char* label;
        std::string text;
        bool within;
    };
    const Case cases[] = {
        {"the bound itself", nested(kMaxJSONDepth), true},
        {"one level more", nested(kMaxJSONDepth + 1), false},
        {"objects and arrays alike",
         std::string(kMaxJSONDepth / 2, '[') + R"({"a":)" + nested(kMaxJSONDepth / 2) + "}" +
             std::string(kMaxJSONDepth / 2, ']'),
         false},
        {"siblings give their levels back",
         "[" + nested(kMaxJSONDepth - 1) + "," + nested(kMaxJSONDepth - 1) + "]", true},
        {"brackets inside a string", R"(["[[[[)" + std::string(100, '{') + R"("])", true},
        {"an escaped quote does not end the string", R"(["\")" + std::string(100, '[') + R"("])",
         true},
        {"an escaped backslash before the closing quote", R"(["\\",)" + nested(kMaxJSONDepth) + "]",
         false},
        {"no JSON at all is left to the parser", "}}]]" + std::string(3, '['), true},
        {"empty text", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(jsonNestingWithin(c.text), c.within);
    }
}

TEST(JsonNesting, AnswersDeeperThanTheBoundAreRefusedWithTheirReason) {
    std::string reason;
    EXPECT_TRUE(parseJSONAnswer(nested(kMaxJSONDepth), reason).has_value()) << reason;

    reason.clear();
    EXPECT_FALSE(parseJSONAnswer(nested(100000), reason).has_value());
    EXPECT_EQ(reason, "parse error: nested deeper than 64 levels");

    // A fault the parser finds keeps the parser's words.
    reason.clear();
    EXPECT_FALSE(parseJSONAnswer(R"({"a":})", reason).has_value());
    EXPECT_EQ(reason.rfind("[json.exception.parse_error", 0), 0u) << reason;
}

}  // namespace
