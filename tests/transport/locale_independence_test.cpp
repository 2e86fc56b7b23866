#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "formats/document.h"
#include "scoped_env.h"

using namespace velto;

namespace {

constexpr const char* kCommaLocale = "ru_RU.UTF-8";

// The host may switch the whole process to its own locale; documents and
// requests must read and write the same either way.
class CommaLocale : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, kCommaLocale) == nullptr) {
            GTEST_SKIP() << kCommaLocale << " is not installed (scripts/bootstrap makes it)";
        }
        switched_ = true;
        previousGlobal_ = std::locale::global(std::locale(kCommaLocale));
    }
    void TearDown() override {
        if (switched_) {
            std::locale::global(previousGlobal_);
            std::setlocale(LC_ALL, "C");
        }
    }

  private:
    bool switched_ = false;
    std::locale previousGlobal_;
};

TEST_F(CommaLocale, NumbersAndDatesKeepTheirForm) {
    // The locale really has a decimal comma, or this test proves nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    EXPECT_EQ(formatDecimal(123.45, 2), "123.45");
    EXPECT_EQ(formatDecimal(1234567.5, 3), "1234567.500");
    EXPECT_EQ(formatKopecks(123456), "1234.56");
    EXPECT_EQ((Json{{"a", 123.45}}.dump()), R"({"a":123.45})");
    EXPECT_DOUBLE_EQ(Json::parse(R"({"a":123.45})")["a"].get<double>(), 123.45);

    EXPECT_EQ(getIntPrice("12.5"), 1250);
    EXPECT_EQ(getIntPrice("12,50"), 1250);
    EXPECT_EQ(parseLeadingInt(" 42"), 42);

    testenv::PinnedTimeZone zone("MSK-3");
    EXPECT_EQ(formatDateTime(1709623230, "%d %b %Y %H:%M:%S %z"), "05 Mar 2024 10:20:30 +0300");
    EXPECT_EQ(parseDateTime105("05 Mar 2024 10:20:30 +0300"), 1709623230);
}

}  // namespace
