// The library's text conversion (UTF-8 / UTF-16) and the repairs of texts
// from outside, tested directly.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/text.h"
#include "support/test_host.h"

using namespace velto;

namespace {

WideString wide(velto::test::HostView units) {
    return WideString(units.begin(), units.end());
}

TEST(TextConversion, RoundTripsAcrossEveryEncodedLength) {
    struct Case {
        const char* label;
        std::string utf8;
        velto::test::HostString utf16;
    };
    const Case cases[] = {
        {"empty", "", u""_host},
        {"ascii", "GetVersion", u"GetVersion"_host},
        {"two-byte", "Тест прошел успешно", u"Тест прошел успешно"_host},
        {"three-byte", "€ ₽", u"\u20AC \u20BD"_host},
        {"four-byte as a surrogate pair", "\xF0\x9F\x98\x80", u"\xD83D\xDE00"_host},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"_host},
        {"embedded zero", std::string("a\0b", 3), u"a\0b"_host},
        {"long ASCII runs between the others",
         "Sneakers for men, size 43: \xD0\x9A\xD1\x80\xD0\xBE\xD1\x81\xD1\x81 \xE2\x82\xBD 5490.00 "
         "\xF0\x9F\x98\x80 "
         "and a long tail of ascii",
         u"Sneakers for men, size 43: \u041A\u0440\u043E\u0441\u0441 \u20BD 5490.00 \xD83D\xDE00 "
         u"and a long tail of ascii"_host},
        {"a pair across a block of eight units, then a word of Cyrillic",
         "abcdefg\xF0\x9F\x98\x80 "
         "\xD0\x9A\xD1\x80\xD0\xBE\xD1\x81\xD1\x81\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB8 "
         "size 43",
         u"abcdefg\xD83D\xDE00 \u041A\u0440\u043E\u0441\u0441\u043E\u0432\u043A\u0438 size 43"_host},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(utf8ToWide(c.utf8), wide(c.utf16));
        EXPECT_EQ(wideToUtf8(wide(c.utf16)), c.utf8);
        EXPECT_EQ(wideToUtf8Replacing(wide(c.utf16)), c.utf8);
        EXPECT_TRUE(isValidUtf8(c.utf8));
    }
    // Longer than the blocks the conversion counts in, a lone surrogate last.
    std::string longUtf8;
    velto::test::HostString longUtf16;
    for (int i = 0; i < 400; ++i) {
        longUtf8 += "\xD0\x9A\xD1\x80\xD0\xBE\xD1\x81\xD1\x81 \xE2\x82\xAC \xF0\x9F\x98\x80 x";
        longUtf16 += u"\u041A\u0440\u043E\u0441\u0441 \u20AC \xD83D\xDE00 x"_host;
    }
    EXPECT_EQ(wideToUtf8(wide(longUtf16)), longUtf8);
    EXPECT_EQ(utf8ToWide(longUtf8), wide(longUtf16));
    EXPECT_TRUE(isValidUtf8(longUtf8));
    EXPECT_EQ(wideToUtf8Replacing(wide(longUtf16 + u"\xDC00"_host)), longUtf8 + "\xEF\xBF\xBD");
    EXPECT_FALSE(tryWideToUtf8(wide(longUtf16 + u"\xDC00"_host)).has_value());
}

TEST(TextConversion, RefusesMalformedUtf8) {
    const std::string cases[] = {
        "\x80",                  // continuation byte without a lead
        "\xC3",                  // cut two-byte sequence
        "\xE2\x82",              // cut three-byte sequence
        "\xC3\x28",              // lead followed by a non-continuation
        "\xC0\xAF",              // overlong "/"
        "\xE0\x80\xAF",          // overlong, three bytes
        "\xF0\x80\x80\xAF",      // overlong, four bytes
        "\xED\xA0\x80",          // an encoded surrogate
        "\xF4\x90\x80\x80",      // above U+10FFFF
        "\xF8\x88\x80\x80\x80",  // five-byte form
        "ok\xFF",                // a byte that never occurs
        // after runs of ASCII longer than a machine word, and within them
        "sixteen ascii ch\xC3",
        "eight ch\x80 and eight more ascii",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_FALSE(tryUtf8ToWide(text).has_value());
        EXPECT_THROW(utf8ToWide(text), TextConversionError);
        EXPECT_FALSE(isValidUtf8(text));
    }
}

TEST(TextConversion, RefusesMalformedUtf16OrReplacesWhatIsOnlyShown) {
    constexpr const char* kReplacement = "\xEF\xBF\xBD";  // U+FFFD
    const std::pair<velto::test::HostString, std::string> cases[] = {
        {u"\xD800"_host, kReplacement},  // lone high surrogate at the end
        {u"\xDC00"_host, kReplacement},  // lone low surrogate
        {u"a\xD800z"_host, std::string("a") + kReplacement + "z"},  // high surrogate, ordinary unit
        {u"\xDE00\xD83D"_host,
         std::string(kReplacement) + kReplacement},  // the pair in the wrong order
        {u"\xD83D\xD83D\xDE00"_host,
         std::string(kReplacement) + "\xF0\x9F\x98\x80"},  // then a pair
        {u"seven u\xD800 and a long tail of ascii"_host,
         std::string("seven u") + kReplacement + " and a long tail of ascii"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& [text, replaced] = cases[i];
        EXPECT_FALSE(tryWideToUtf8(wide(text)).has_value());
        EXPECT_THROW(wideToUtf8(wide(text)), TextConversionError);
        EXPECT_EQ(wideToUtf8Replacing(wide(text)), replaced);
    }
}

TEST(ShownText, ReplacesControlCharactersButKeepsLineBreaks) {
    EXPECT_EQ(toShownText("Нет\x01 бумаги\tи\r\nленты\x7F\xC2\x85"),
              "Нет\xEF\xBF\xBD бумаги\tи\r\nленты\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(toShownText("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
