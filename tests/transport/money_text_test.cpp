/*
 * Runs tables of inputs through the functions that split text, parse integers and prices, and
 * format decimals and kopecks. A loop walks each table and puts the current text on the trace, so
 * a failing check shows which row broke. The price tests share a fixture with a private log
 * folder, because getIntPrice also writes log entries that one of them reads back.
 */
#include <gtest/gtest.h>

#include <limits>

#include "formats/document.h"
#include "scoped_env.h"

using namespace velto;

namespace {

// One trailing empty piece is dropped, not the whole run: "a,b,," gives a, b and one empty piece.
// By the same rule "," gives one empty piece, while empty text gives none. Blanks around a piece
// stay.
TEST(SplitString, KeepsEmptyPiecesButNoTrailingOne) {
    using Pieces = std::vector<std::string>;
    const struct {
        const char* text;
        Pieces expected;
    } cases[] = {
        {"a,,b,", {"a", "", "b"}},   {"", {}},         {",", {""}},
        {",a", {"", "a"}},           {"one", {"one"}}, {"a,b,,", {"a", "b", ""}},
        {" a , b ", {" a ", " b "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(splitString(c.text, ','), c.expected);
    }
}

// Overflow is a refusal, not a clamp: one past the 64-bit maximum gives nullopt, though the
// maximum itself is read. A digit must follow the sign directly, so "- 5" fails.
TEST(ParseLeadingInt, ReadsBlanksSignAndDigitsUpToTheFirstOtherCharacter) {
    using Limits = std::numeric_limits<std::int64_t>;
    const struct {
        const char* text;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"42", 42},
        {" \t42abc", 42},
        {"+7", 7},
        {"-7 rub", -7},
        {"007", 7},
        {"9223372036854775807", Limits::max()},
        {"-9223372036854775808", Limits::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"-", std::nullopt},
        {"- 5", std::nullopt},
        {"+-5", std::nullopt},
        {"--5", std::nullopt},
        {".5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseLeadingInt(c.text), c.expected);
    }
}

// Stricter than the price reader: "12." and ".5" are refused here, yet tryGetIntPrice reads them
// as 1200 and 50. Outer blanks pass, inner ones do not, and only the ASCII minus counts as a sign.
TEST(IsDecimalNumber, AcceptsOnlyASignDigitsAndOneFraction) {
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"12", true},        {"12.50", true},    {"12,5", true},    {"-0.01", true},
        {"+3", true},        {" 7 ", true},      {"\t1.0\n", true}, {"30000000000000", true},
        {"", false},         {" ", false},       {"1x", false},     {"12abc", false},
        {"1.x", false},      {"12.", false},     {".5", false},     {"1.2.3", false},
        {"1,000.00", false}, {"+-5", false},     {"--5", false},    {"- 5", false},
        {"1 000", false},    {"\u22125", false}, {"0x10", false},   {"1e3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isDecimalNumber(c.text), c.expected);
    }
}

class MoneyText : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so every test gets its own folder and the
    // environment is restored afterwards.
    testenv::LogFolder log_;
};

// Digits past the second are cut, not rounded: "12.999" gives 1299. The upper edge is the 32-bit
// maximum, 2147483647 kopecks, so "21474836.47" fits and one kopeck more gives nullopt.
TEST_F(MoneyText, ReadsWholeKopecksCuttingExtraDigits) {
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const struct {
        const char* text;
        std::optional<std::int32_t> expected;
    } cases[] = {
        {"12", 1200},
        {"12.5", 1250},
        {"12.05", 1205},
        {"12,50", 1250},
        {"12.345", 1234},
        {"12.999", 1299},
        {"12.500000", 1250},
        {"12.0", 1200},
        {"0.01", 1},
        {".5", 50},
        {"12.", 1200},
        {"-12.5", -1250},
        {"-0.50", -50},
        {"21474836.47", kMax},
        {"21474836", 2147483600},
        // Not money: nothing that begins with a number, or too large for kopecks.
        {"21474836.48", std::nullopt},
        {"21474837", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"abc.50", std::nullopt},
        {"12.x", std::nullopt},
        {"12.-5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tryGetIntPrice(c.text), c.expected);
        // getIntPrice reports failure as 0, so its callers cannot tell "abc" from a real zero
        // price; tryGetIntPrice can.
        EXPECT_EQ(getIntPrice(c.text), c.expected.value_or(0));
    }
}

TEST_F(MoneyText, LogsTheTextAndItsParts) {
    // Without its own folder the environment still names the ordinary temporary one, and clear()
    // would then delete a log there.
    ASSERT_TRUE(log_.ready());
    // The kopeck entry holds the computed value, not the typed digits: ".5" becomes 50 and ",05"
    // becomes 5. Text without a separator logs only its first entry.
    const struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"12.5", {"getIntPrice 12.5", "rub =12", "kop =50"}},
        {"12,05", {"getIntPrice 12,05", "rub =12", "kop =5"}},
        {"12", {"getIntPrice 12"}},
        {"", {"getIntPrice "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // messages() returns the whole file, so entries of the previous row must go first.
        log_.clear();
        getIntPrice(c.text);
        EXPECT_EQ(log_.messages(), c.lines);
    }
}

// A negative digit count acts as zero digits, NaN prints as zero, and a value that rounds to zero
// loses its minus sign.
TEST(FormatNumbers, DecimalsWithAPointAndFixedDigits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        int digits;
        const char* expected;
    } cases[] = {
        {123.45, 2, "123.45"}, {0.1 + 0.2, 2, "0.30"}, {1e6, 3, "1000000.000"},
        {-5.5, 1, "-5.5"},     {3.7, 0, "4"},          {3.7, -1, "4"},
        {-0.001, 2, "0.00"},   {nan, 2, "0.00"},       {1.0 / 3.0, 3, "0.333"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatDecimal(c.value, c.digits), c.expected);
    }
}

// The sign must survive a zero whole part, as in -5 to "-0.05". The 64-bit minimum is listed
// because its magnitude does not fit in the signed type, so plain negation would overflow.
TEST(FormatNumbers, KopecksAsUnitsAndTwoDigits) {
    const struct {
        std::int64_t kopecks;
        const char* expected;
    } cases[] = {
        {1234, "12.34"}, {5, "0.05"},
        {0, "0.00"},     {-5, "-0.05"},
        {-100, "-1.00"}, {std::numeric_limits<std::int64_t>::min(), "-92233720368547758.08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatKopecks(c.kopecks), c.expected);
    }
}

}  // namespace
