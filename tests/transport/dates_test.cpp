#include <gtest/gtest.h>

#include "formats/document.h"
#include "scoped_env.h"

using namespace velto;

namespace {

// Zone rules written out, so the tests need no time-zone database: Moscow time
// without daylight saving, and central European time with it.
constexpr const char* kMoscow = "MSK-3";
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

constexpr const char* kIso = "%Y-%m-%dT%H:%M:%S";
constexpr const char* kIsoZ = "%Y-%m-%dT%H:%M:%SZ";
constexpr const char* kDay = "%Y-%m-%d";
constexpr const char* k105 = "%d %b %Y %H:%M:%S %z";

// 2024-03-05 10:20:30 Moscow time.
constexpr std::int64_t kMarch5 = 1709623230;
constexpr std::int64_t kMarch5Midnight = 1709586000;

struct ParseCase {
    const char* text;
    const char* pattern;
    std::int64_t expected;
};

TEST(ParseDateTime, ReadsLocalTimeAndCountsUnreadFieldsAsZero) {
    testenv::PinnedTimeZone zone(kMoscow);
    const ParseCase cases[] = {
        {"2024-03-05T10:20:30", kIso, kMarch5},
        {"2024-03-05T10:20:30Z", kIsoZ, kMarch5},
        {"2024-03-05T10:20:30Z trailing", kIsoZ, kMarch5},
        {"2024-03-05", kDay, kMarch5Midnight},
        {"2024-03-05T10:20", kIso, kMarch5 - 30},  // stops at the missing seconds
        {"2024-03-05 10:20:30", kIso, kMarch5Midnight},
        {"1970-01-01T03:00:00Z", kIsoZ, 0},
        // The zone is read over but not applied.
        {"05 Mar 2024 10:20:30 +0500", k105, kMarch5},
        {"5 mar 2024 10:20:30 -03:00", k105, kMarch5},
        {"05 March 2024 10:20:30 Z", k105, kMarch5},
        {"05 Mar 2024 10:20:30", k105, kMarch5},
        // Before 1970, or nothing readable.
        {"1969-12-31", kDay, -1},
        {"1970-01-01T02:59:59Z", kIsoZ, -1},
        {"", kIsoZ, -1},
        {"garbage", kIsoZ, -1},
        {"05 Mrz 2024 10:20:30 +0300", k105, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
        EXPECT_EQ(parseDateTime(c.text, c.pattern), c.expected);
    }
    EXPECT_EQ(parseDateTime105("05 Mar 2024 10:20:30 +0300"), kMarch5);
}

TEST(ParseDateTime, LetsTheSystemDecideAboutDaylightSavingTime) {
    testenv::PinnedTimeZone zone(kCentralEurope);
    EXPECT_EQ(parseDateTime("2024-01-01T12:00:00Z", kIsoZ), 1704106800);  // 11:00 UTC
    EXPECT_EQ(parseDateTime("2024-07-01T12:00:00Z", kIsoZ), 1719828000);  // 10:00 UTC
    EXPECT_EQ(formatDateTime(1719828000, k105), "01 Jul 2024 12:00:00 +0200");
    EXPECT_EQ(formatDateTime(1704106800, k105), "01 Jan 2024 12:00:00 +0100");
}

TEST(FormatDateTime, WritesLocalTimeByThePattern) {
    testenv::PinnedTimeZone zone(kMoscow);
    const struct {
        std::int64_t time;
        const char* pattern;
        const char* expected;
    } cases[] = {
        {kMarch5, kIso, "2024-03-05T10:20:30"},
        {kMarch5, k105, "05 Mar 2024 10:20:30 +0300"},
        {kMarch5, "%d.%m.%Y %H-%M-%S 100%%", "05.03.2024 10-20-30 100%"},
        {0, kIso, "1970-01-01T03:00:00"},
        {-1, kIso, ""},
        {-1, "", ""},
        {kMarch5, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + " / " + c.pattern);
        EXPECT_EQ(formatDateTime(c.time, c.pattern), c.expected);
    }
}

TEST(FormatDateTime, RoundTripsWithParse) {
    testenv::PinnedTimeZone zone(kMoscow);
    // A date alone is local midnight.
    EXPECT_EQ(formatDateTime(parseDateTime("2024-03-05", kDay), kIso), "2024-03-05T00:00:00");
    // The register's zone letter is dropped, the clock time kept.
    EXPECT_EQ(formatDateTime(parseDateTime("2024-03-05T10:20:30Z", kIsoZ), kIso),
              "2024-03-05T10:20:30");
    for (const std::int64_t t :
         {std::int64_t{0}, kMarch5, std::int64_t{1735678799}, std::int64_t{4102444800}}) {
        SCOPED_TRACE(t);
        for (const char* pattern : {kIso, kIsoZ, k105}) {
            EXPECT_EQ(parseDateTime(formatDateTime(t, pattern), pattern), t) << pattern;
        }
    }
}

TEST(IsOlderThanDay, MoreThan86400SecondsCount) {
    testenv::PinnedTimeZone zone(kMoscow);
    const struct {
        std::int64_t age;
        bool older;
    } cases[] = {{0, false}, {86400, false}, {86401, true}, {-86401, false}, {864000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        EXPECT_EQ(isOlderThanDay("2024-03-05T10:20:30Z", kMarch5 + c.age), c.older);
        EXPECT_EQ(isOlderThanDay105("05 Mar 2024 10:20:30 +0300", kMarch5 + c.age), c.older);
    }
    // A text that cannot be read is no proof of freshness.
    EXPECT_TRUE(isOlderThanDay("not a date"));
    EXPECT_TRUE(isOlderThanDay105(""));
    // With the real clock: a stamp of a moment ago is fresh.
    const std::int64_t now = std::time(nullptr);
    EXPECT_FALSE(isOlderThanDay(formatDateTime(now - 60, kIsoZ)));
    EXPECT_FALSE(isOlderThanDay105(formatDateTime(now - 60, k105)));
}

}  // namespace
