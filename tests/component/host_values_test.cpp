// Text conversion and the reading and writing of host variants, tested directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/host_values.h"
#include "support/test_host.h"

namespace {

using velto::test::MemoryManager;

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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(utf8ToWide(c.utf8), wide(c.utf16));
        EXPECT_EQ(wideToUtf8(wide(c.utf16)), c.utf8);
        EXPECT_EQ(wideToUtf8Replacing(wide(c.utf16)), c.utf8);
        EXPECT_TRUE(isValidUtf8(c.utf8));
    }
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
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto& [text, replaced] = cases[i];
        EXPECT_FALSE(tryWideToUtf8(wide(text)).has_value());
        EXPECT_THROW(wideToUtf8(wide(text)), TextConversionError);
        EXPECT_EQ(wideToUtf8Replacing(wide(text)), replaced);
    }
}

TEST(HostText, LengthAndCopiesStopAtTheFirstZero) {
    const WCHAR_T text[] = {u'a', u'b', 0, u'c', 0};
    EXPECT_EQ(hostTextLength(text), 2u);
    EXPECT_EQ(hostTextLength(nullptr), 0u);

    WCHAR_T* copy = nullptr;
    ASSERT_EQ(copyFromHostText(&copy, text, 0), 3u);
    EXPECT_EQ(velto::test::HostString(copy), u"ab"_host);
    delete[] copy;

    WCHAR_T target[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(copyToHostText(target, text, 0), 3u);
    EXPECT_EQ(velto::test::HostString(target, 4), u"ab\0x"_host);
}

TEST(PutHostText, AllocatesUnitsPlusTerminatorThroughTheHost) {
    MemoryManager memory;
    tVariant v{};
    putHostUtf8("Тест прошел успешно", &v, &memory);
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    EXPECT_EQ(v.wstrLen, 19u);
    ASSERT_EQ(memory.blocks().size(), 1u);
    EXPECT_EQ(memory.blocks()[0].bytes, 40u);
    EXPECT_EQ(v.pwstrVal, memory.blocks()[0].data);
    EXPECT_EQ(velto::test::HostString(v.pwstrVal, 20), u"Тест прошел успешно\0"_host);
}

TEST(PutHostText, WithoutABlockKeepsTheLengthButNoText) {
    struct Case {
        const char* label;
        bool withManager;
    };
    for (const Case& c : {Case{"allocation refused", true}, Case{"no memory manager", false}}) {
        SCOPED_TRACE(c.label);
        MemoryManager memory;
        memory.setMode(MemoryManager::Mode::Fail);
        tVariant v{};
        v.pwstrVal = reinterpret_cast<WCHAR_T*>(&v);  // stale pointer from an earlier use
        putHostUtf8("1.0.0.32", &v, c.withManager ? &memory : nullptr);
        EXPECT_EQ(v.vt, VTYPE_PWSTR);
        EXPECT_EQ(v.wstrLen, 8u);
        EXPECT_EQ(v.pwstrVal, nullptr);
        EXPECT_TRUE(memory.blocks().empty());
    }
}

TEST(PutHostText, NullTextMakesAnEmptyVariant) {
    MemoryManager memory;
    tVariant v{};
    v.vt = VTYPE_BOOL;
    putHostText(nullptr, &v, &memory);
    EXPECT_EQ(v.vt, VTYPE_EMPTY);
    EXPECT_TRUE(memory.blocks().empty());
}

TEST(ReadTextArg, ReadsUpToTheTerminatorAndNeverPastTheArray) {
    velto::test::HostString withZero = u"ab\0cd"_host;
    velto::test::HostString plain(u"Касса"_host);
    velto::test::HostString ignored(u"text"_host);
    tVariant params[3]{};
    params[0].vt = VTYPE_PWSTR;
    params[0].pwstrVal = withZero.data();
    params[0].wstrLen = 5;  // larger than the distance to the first zero
    params[1].vt = VTYPE_PWSTR;
    params[1].pwstrVal = plain.data();
    params[1].wstrLen = static_cast<std::uint32_t>(plain.size());
    params[2].vt = VTYPE_PWSTR;
    params[2].pwstrVal = ignored.data();
    params[2].wstrLen = 0;  // empty text, whatever the pointer says

    struct Case {
        long index;
        std::string expected;
    };
    const Case cases[] = {{0, "ab"}, {1, "Касса"}, {2, ""}, {3, ""}, {-1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(readTextArg(params, 3, c.index), c.expected);
    }
}

TEST(ReadTextArg, MalformedHostTextThrowsTheConversionError) {
    velto::test::HostString broken(u"a\xD800"_host);
    tVariant param{};
    param.vt = VTYPE_PWSTR;
    param.pwstrVal = broken.data();
    param.wstrLen = 2;
    EXPECT_THROW(readTextArg(&param, 1, 0), TextConversionError);
}

TEST(ReadAmountArg, ReadsByTheTypeCodeAndFallsBackOnlyWithoutOne) {
    struct Case {
        const char* label;
        tVariant variant;
        double expected;
    };
    auto typed = [](TYPEVAR vt, auto fill) {
        tVariant v{};
        v.vt = vt;
        fill(v);
        return v;
    };
    auto integer = [&](std::int32_t value) {
        return typed(VTYPE_I4, [value](tVariant& v) { v.lVal = value; });
    };
    auto real = [&](double value) {
        return typed(VTYPE_R8, [value](tVariant& v) { v.dblVal = value; });
    };
    // Without a type code: the integer when the double's bits read as near zero.
    auto untypedInteger = [&](std::int32_t value) {
        return typed(VTYPE_EMPTY, [value](tVariant& v) { v.lVal = value; });
    };
    auto untypedReal = [&](double value) {
        return typed(VTYPE_EMPTY, [value](tVariant& v) { v.dblVal = value; });
    };
    const Case cases[] = {
        {"host integer 500", integer(500), 500.0},
        {"negative host integer", integer(-250), -250.0},
        {"host double 12.5", real(12.5), 12.5},
        {"host double 0", real(0.0), 0.0},
        {"a cent is not near zero", real(0.01), 0.01},
        {"negative double", real(-300.75), -300.75},
        // Its low half read as an integer would be 1202590843.
        {"a tiny host double stays a double", real(0.005), 0.005},
        {"negative tiny double", real(-0.001), -0.001},
        {"an integer with garbage above it",
         typed(VTYPE_I4, [](tVariant& v) { v.ullVal = 0xDEADBEEF00000064ULL; }), 100.0},
        {"64-bit integer", typed(VTYPE_I8, [](tVariant& v) { v.llVal = 3000000000LL; }), 3e9},
        {"unsigned 32-bit integer", typed(VTYPE_UI4, [](tVariant& v) { v.ulVal = 4000000000U; }),
         4e9},
        {"16-bit integer", typed(VTYPE_I2, [](tVariant& v) { v.shortVal = -7; }), -7.0},
        {"single-precision real", typed(VTYPE_R4, [](tVariant& v) { v.fltVal = 2.5F; }), 2.5},
        {"untyped integer 500", untypedInteger(500), 500.0},
        {"untyped double 12.5", untypedReal(12.5), 12.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_DOUBLE_EQ(readAmountArg(&c.variant, 1, 0), c.expected);
    }
    EXPECT_EQ(readAmountArg(nullptr, 0, 0), 0.0);

    // A text carries a pointer, whose bits are no amount.
    velto::test::HostString text(u"1500"_host);
    tVariant textArg{};
    textArg.vt = VTYPE_PWSTR;
    textArg.pwstrVal = text.data();
    textArg.wstrLen = 4;
    EXPECT_TRUE(std::isnan(readAmountArg(&textArg, 1, 0)));
}

TEST(ScalarArgs, ReadWithoutTestingTheTypeAndDefaultWhenMissing) {
    tVariant params[2]{};
    params[0].vt = VTYPE_BOOL;
    params[0].bVal = true;
    params[1].vt = VTYPE_I4;
    params[1].lVal = 48;
    EXPECT_TRUE(readBoolArg(params, 2, 0));
    EXPECT_EQ(readIntArg(params, 2, 1), 48);
    // An integer where a boolean is expected: its low byte (48) is no valid bool,
    // yet it reads as true without undefined behaviour.
    EXPECT_TRUE(readBoolArg(params, 2, 1));
    EXPECT_FALSE(readBoolArg(params, 2, 2));
    EXPECT_EQ(readIntArg(params, 1, 1), 0);  // beyond the count the host gave
    EXPECT_EQ(outParam(params, 2, 1), &params[1]);
    EXPECT_EQ(outParam(params, 2, 2), nullptr);
    EXPECT_EQ(outParam(nullptr, 2, 0), nullptr);

    tVariant out{};
    putHostInt(&out, -99);
    EXPECT_EQ(out.vt, VTYPE_I4);
    EXPECT_EQ(out.lVal, -99);
    putHostBool(&out, true);
    EXPECT_EQ(out.vt, VTYPE_BOOL);
    EXPECT_TRUE(out.bVal);
}

}  // namespace
