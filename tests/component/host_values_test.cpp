// The reading and writing of host variants, tested directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/host_values.h"
#include "support/test_host.h"

using namespace velto;

namespace {

using velto::test::MemoryManager;

// The zero between `b` and `c` separates two possible answers: a count that ended at the last zero
// would give 4, the right one gives 2. A null pointer counts as an empty text.
TEST(HostText, LengthAndCopiesStopAtTheFirstZero) {
    const WCHAR_T text[] = {u'a', u'b', 0, u'c', 0};
    EXPECT_EQ(hostTextLength(text), 2u);
    EXPECT_EQ(hostTextLength(nullptr), 0u);

    WCHAR_T* copy = nullptr;
    // A length of 0 makes the copy measure the text itself. The result counts the terminator, so
    // `a`, `b` and the zero give 3. The assertion stops the test before a null `copy` could be
    // read.
    ASSERT_EQ(copyFromHostText(&copy, text, 0), 3u);
    EXPECT_EQ(velto::test::HostString(copy), u"ab"_host);
    // The copy belongs to the caller and is an array, so it has to go through `delete[]`.
    delete[] copy;

    // The buffer is one unit longer than the copy needs and is filled with `x`, so that a write
    // past the terminator shows in the fourth unit.
    WCHAR_T target[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(copyToHostText(target, text, 0), 3u);
    // The explicit length of 4 keeps the zero and the unit behind it in the comparison; a string
    // built from the pointer alone would end at `ab`.
    EXPECT_EQ(velto::test::HostString(target, 4), u"ab\0x"_host);
}

TEST(PutHostText, AllocatesUnitsPlusTerminatorThroughTheHost) {
    MemoryManager memory;
    tVariant v{};
    // The text has 4 + 1 + 6 + 1 + 7 = 19 characters, each one UTF-16 unit but, for the letters,
    // two bytes in UTF-8. So `wstrLen` must count units, not source bytes, and leaves out the
    // terminator; the block has 20 units of 2 bytes, which makes 40.
    putHostUtf8("Тест прошел успешно", &v, &memory);
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    EXPECT_EQ(v.wstrLen, 19u);
    ASSERT_EQ(memory.blocks().size(), 1u);
    EXPECT_EQ(memory.blocks()[0].bytes, 40u);
    // The variant must point at the very block the manager handed out, not at a copy elsewhere.
    EXPECT_EQ(v.pwstrVal, memory.blocks()[0].data);
    EXPECT_EQ(velto::test::HostString(v.pwstrVal, 20), u"Тест прошел успешно\0"_host);
}

// The host reads a text up to its first zero unit: a NUL inside goes as U+FFFD,
// and the text after it still arrives.
TEST(PutHostText, ANulInsideCutsNothingOff) {
    MemoryManager memory;
    tVariant v{};
    // The NUL is added as a single character because a literal with a zero in it would be cut
    // there on its way into a `std::string`. 3 + 1 + 6 characters give the 10 units expected
    // below: the replacement takes one unit, just as the NUL did.
    putHostUtf8(std::string("Нет") + '\0' + "бумаги", &v, &memory);
    EXPECT_EQ(v.vt, VTYPE_PWSTR);
    ASSERT_EQ(v.wstrLen, 10u);
    EXPECT_EQ(velto::test::HostString(v.pwstrVal, 11), u"Нет\xFFFDбумаги\0"_host);
}

TEST(PutHostText, WithoutABlockLeavesAnEmptyVariant) {
    struct Case {
        const char* label;
        bool withManager;
    };
    // Both cases must end in the same state. In the first the manager is asked and refuses; in the
    // second it exists but is not passed, so the writer gets a null manager.
    for (const Case& c : {Case{"allocation refused", true}, Case{"no memory manager", false}}) {
        SCOPED_TRACE(c.label);
        MemoryManager memory;
        memory.setMode(MemoryManager::Mode::Fail);
        tVariant v{};
        v.pwstrVal = reinterpret_cast<WCHAR_T*>(&v);  // stale pointer from an earlier use
        v.wstrLen = 3;
        putHostUtf8("1.0.0.32", &v, c.withManager ? &memory : nullptr);
        // Never a text variant without its text: the host would read through null.
        EXPECT_EQ(v.vt, VTYPE_EMPTY);
        EXPECT_EQ(v.wstrLen, 0u);
        EXPECT_EQ(v.pwstrVal, nullptr);
        // A refused allocation leaves no block on record, and without a manager nothing may reach
        // this one by another way.
        EXPECT_TRUE(memory.blocks().empty());
    }
}

TEST(PutHostText, NullTextMakesAnEmptyVariant) {
    MemoryManager memory;
    tVariant v{};
    // The variant starts with another type, so the check below proves that the type was written
    // and not merely left as it was.
    v.vt = VTYPE_BOOL;
    putHostText(nullptr, &v, &memory);
    EXPECT_EQ(v.vt, VTYPE_EMPTY);
    EXPECT_TRUE(memory.blocks().empty());
}

// A variant of `vt` whose every byte is garbage: a pointer that leads nowhere
// and a length that is not zero, where a reader that ignores the type code
// would take a text from.
tVariant garbage(TYPEVAR vt) {
    tVariant v{};
    // The fill has to come first, since it overwrites the whole variant, the type code included.
    // The members set after it are the only ones with known values.
    std::memset(&v, 0xA5, sizeof v);
    v.pwstrVal = reinterpret_cast<WCHAR_T*>(std::uintptr_t{0x10});
    v.wstrLen = 7;
    v.vt = vt;
    return v;
}

template <typename Fill>
tVariant typed(TYPEVAR vt, Fill fill) {
    // Starting from garbage means that only the member written by `fill` holds the value. A reader
    // that picks a member not meant for the type code gets a wrong number or a bad pointer instead
    // of a lucky zero.
    tVariant v = garbage(vt);
    fill(v);
    return v;
}

// The variant borrows the buffer of `units`, so that string must outlive it and must not be
// resized. `length` is passed separately, which lets a case end the text before the string does.
tVariant wideText(velto::test::HostString& units, std::uint32_t length) {
    return typed(VTYPE_PWSTR, [&](tVariant& v) {
        v.pwstrVal = units.data();
        v.wstrLen = length;
    });
}

// The same borrowing as in `wideText`, but here `length` counts bytes: 4 bytes of Cyrillic UTF-8
// are two letters.
tVariant narrowText(std::string& bytes, std::uint32_t length) {
    return typed(VTYPE_PSTR, [&](tVariant& v) {
        v.pstrVal = bytes.data();
        v.strLen = length;
    });
}

// What a reader made of a variant: its value as text, or the refusal's text.
struct Read {
    bool refused = false;
    std::string value;
};

template <typename Reader>
Read readWith(Reader reader, const tVariant* params, long count, long index) {
    // Only `ArgumentError` counts as a refusal. An exception of another type passes through and
    // fails the test, so it can't be mistaken for an expected answer.
    try {
        return {false, reader(params, count, index)};
    } catch (const ArgumentError& e) {
        // The message takes the place of the value, so one comparison of `value` checks accepted
        // and refused cases alike.
        return {true, e.what()};
    }
}

// A stream prints six significant digits by default, which is why the amounts expected below are
// short forms: 3000000000 comes out as `3e+09` and -2147483648 as `-2.14748e+09`.
std::string number(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

TEST(ReadTextArg, TakesWideAndNarrowTextsWithinTheirLengthOnly) {
    // These strings are named locals because the variants in `cases` point into them; temporaries
    // would be gone before the loop reads them.
    velto::test::HostString withZero = u"ab\0cd"_host;
    velto::test::HostString laterZero = u"Касса №12\0tail"_host;
    velto::test::HostString plain = u"Касса"_host;
    // The zero stands at index 22, and the whole string has 22 + 1 + 13 = 36 units, the length its
    // case passes. The text behind the zero must not appear in the result.
    velto::test::HostString longZero = u"Касса номер двенадцать\0tail and more"_host;
    velto::test::HostString broken = u"a\xD800"_host;
    // The size is given because the constructor would otherwise stop at the zero: five Cyrillic
    // letters take 10 bytes, then come the zero and 4 bytes of `tail`, 15 in all.
    std::string narrow("Касса\0tail", 15);
    std::string notUtf8("ok\xFF");
    struct Case {
        const char* label;
        tVariant variant;
        Read expected;
    };
    // The refusals for other types use `garbage`, whose pointer leads nowhere, so a reader must
    // decide by the type code before it touches the text. Messages number parameters from 1, so
    // index 0 appears as 1. A type without a word of its own is shown by its code, as the blob is.
    const Case cases[] = {
        {"wide, up to the first zero", wideText(withZero, 5), {false, "ab"}},
        {"wide, all of it", wideText(plain, 5), {false, "Касса"}},
        {"wide, a zero past the first units", wideText(laterZero, 14), {false, "Касса №12"}},
        {"wide, a length that ends between zeros", wideText(laterZero, 7), {false, "Касса №"}},
        {"wide, a zero in a later block of units",
         wideText(longZero, 36),
         {false, "Касса номер двенадцать"}},
        {"wide, never past its length", wideText(plain, 3), {false, "Кас"}},
        {"wide, length 0 is empty text", wideText(plain, 0), {false, ""}},
        {"narrow UTF-8, up to its zero", narrowText(narrow, 15), {false, "Касса"}},
        {"narrow, never past its length", narrowText(narrow, 4), {false, "Ка"}},
        {"wide, half a surrogate pair",
         wideText(broken, 2),
         {true, "параметр 1 (Текст): текст не в кодировке UTF-16 (половина суррогатной пары)"}},
        {"narrow, not UTF-8",
         narrowText(notUtf8, 3),
         {true, "параметр 1 (Текст): текст не в кодировке UTF-8"}},
        {"an integer",
         garbage(VTYPE_I4),
         {true, "параметр 1 (Текст) должен быть текстом, а передано целое число"}},
        {"a real number",
         garbage(VTYPE_R8),
         {true, "параметр 1 (Текст) должен быть текстом, а передано вещественное число"}},
        {"a boolean",
         garbage(VTYPE_BOOL),
         {true, "параметр 1 (Текст) должен быть текстом, а передано булево значение"}},
        {"empty",
         garbage(VTYPE_EMPTY),
         {true, "параметр 1 (Текст) должен быть текстом, а передано пустое значение"}},
        {"a blob",
         garbage(VTYPE_BLOB),
         {true, "параметр 1 (Текст) должен быть текстом, а передано значение с кодом типа 23"}},
    };
    const auto reader = [](const tVariant* p, long count, long index) {
        return readTextArg(p, count, index, "Текст");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Read read = readWith(reader, &c.variant, 1, 0);
        // On a mismatch the value is printed as well, which shows the refusal's message or the
        // text that was wrongly accepted.
        EXPECT_EQ(read.refused, c.expected.refused) << read.value;
        EXPECT_EQ(read.value, c.expected.value);
    }
}

TEST(ScalarArgs, EachReaderTakesOnlyItsTypesAndReadsThemThroughTheirOwnMember) {
    const auto i4 = [](std::int32_t value) {
        return typed(VTYPE_I4, [value](tVariant& v) { v.lVal = value; });
    };
    const auto r8 = [](double value) {
        return typed(VTYPE_R8, [value](tVariant& v) { v.dblVal = value; });
    };
    // The byte is written through `ui8Val` because an assignment to a `bool` member would turn 48
    // into 1, and the case with an odd byte would test nothing.
    const auto boolean = [](unsigned char byte) {
        return typed(VTYPE_BOOL, [byte](tVariant& v) { v.ui8Val = byte; });
    };
    // Digits in a text are still a text: the numeric readers must refuse it and not parse it.
    velto::test::HostString text = u"1500"_host;
    // There are two kinds of refusal. A value that is no whole number is named by its type, and a
    // real number by its value too, as 0.5 is. A whole number outside 32 bits gets the other
    // message, which gives the range and then the number alone.
    constexpr const char* kNotInteger = "параметр 1 (Число) должен быть целым числом, а передано ";
    constexpr const char* kOutOfRange =
        "параметр 1 (Число) должен быть целым числом от -2147483648 до 2147483647, а передано ";
    struct Case {
        const char* label;
        tVariant variant;
        // Each variant goes through all three readers, and these fields hold what each of them
        // must answer.
        Read integer;
        Read amount;
        Read flag;
    };
    const std::string notFlag = "параметр 1 (Флаг) должен быть булевым значением, а передано ";
    // The integer reader accepts a real number only when it is whole and fits 32 bits, so 3.0
    // passes while 0.5 and 1e10 don't. The amount reader takes every numeric type listed, and the
    // flag reader takes booleans alone. -2147483648 is the lowest value still accepted as an
    // integer.
    const Case cases[] = {
        {"32-bit integer, garbage above it",
         i4(-250),
         {false, "-250"},
         {false, "-250"},
         {true, notFlag + "целое число"}},
        {"16-bit integer",
         typed(VTYPE_I2, [](tVariant& v) { v.shortVal = -7; }),
         {false, "-7"},
         {false, "-7"},
         {true, notFlag + "целое число"}},
        {"unsigned byte",
         typed(VTYPE_UI1, [](tVariant& v) { v.ui8Val = 200; }),
         {false, "200"},
         {false, "200"},
         {true, notFlag + "целое число"}},
        {"64-bit integer within 32 bits",
         typed(VTYPE_I8, [](tVariant& v) { v.llVal = -2147483648LL; }),
         {false, "-2147483648"},
         {false, "-2.14748e+09"},
         {true, notFlag + "целое число"}},
        {"64-bit integer beyond 32 bits",
         typed(VTYPE_I8, [](tVariant& v) { v.llVal = 3000000000LL; }),
         {true, std::string(kOutOfRange) + "3000000000"},
         {false, "3e+09"},
         {true, notFlag + "целое число"}},
        {"unsigned 64-bit beyond everything",
         typed(VTYPE_UI8, [](tVariant& v) { v.ullVal = 18446744073709551615ULL; }),
         {true, std::string(kOutOfRange) + "18446744073709551615"},
         {false, "1.84467e+19"},
         {true, notFlag + "целое число"}},
        {"whole real number",
         r8(3.0),
         {false, "3"},
         {false, "3"},
         {true, notFlag + "вещественное число"}},
        {"single-precision whole",
         typed(VTYPE_R4, [](tVariant& v) { v.fltVal = 2.0F; }),
         {false, "2"},
         {false, "2"},
         {true, notFlag + "вещественное число"}},
        {"fraction",
         r8(0.5),
         {true, std::string(kNotInteger) + "вещественное число 0.5"},
         {false, "0.5"},
         {true, notFlag + "вещественное число"}},
        // Its low half read as an integer would be 1202590843.
        {"tiny real",
         r8(0.005),
         {true, std::string(kNotInteger) + "вещественное число 0.005"},
         {false, "0.005"},
         {true, notFlag + "вещественное число"}},
        {"real beyond 32 bits",
         r8(1e10),
         {true, std::string(kOutOfRange) + "1e+10"},
         {false, "1e+10"},
         {true, notFlag + "вещественное число"}},
        {"boolean true",
         boolean(1),
         {true, std::string(kNotInteger) + "булево значение"},
         {true, "параметр 1 (Сумма) должен быть числом, а передано булево значение"},
         {false, "1"}},
        // A byte that is no valid bool reads as true without undefined behaviour.
        {"boolean with another byte",
         boolean(48),
         {true, std::string(kNotInteger) + "булево значение"},
         {true, "параметр 1 (Сумма) должен быть числом, а передано булево значение"},
         {false, "1"}},
        {"boolean false",
         boolean(0),
         {true, std::string(kNotInteger) + "булево значение"},
         {true, "параметр 1 (Сумма) должен быть числом, а передано булево значение"},
         {false, "0"}},
        {"text",
         wideText(text, 4),
         {true, std::string(kNotInteger) + "текст"},
         {true, "параметр 1 (Сумма) должен быть числом, а передано текст"},
         {true, notFlag + "текст"}},
        // Without a type code nothing says which member holds the value.
        {"empty with an integer behind it",
         typed(VTYPE_EMPTY, [](tVariant& v) { v.lVal = 500; }),
         {true, std::string(kNotInteger) + "пустое значение"},
         {true, "параметр 1 (Сумма) должен быть числом, а передано пустое значение"},
         {true, notFlag + "пустое значение"}},
        {"date",
         garbage(VTYPE_DATE),
         {true, std::string(kNotInteger) + "дата"},
         {true, "параметр 1 (Сумма) должен быть числом, а передано дата"},
         {true, notFlag + "дата"}},
    };
    // These wrappers turn each result into text, so that readers with different return types fit
    // the same `Read`.
    const auto integer = [](const tVariant* p, long count, long index) {
        return std::to_string(readIntArg(p, count, index, "Число"));
    };
    const auto amount = [](const tVariant* p, long count, long index) {
        return number(readAmountArg(p, count, index, "Сумма"));
    };
    const auto flag = [](const tVariant* p, long count, long index) {
        return std::string(readBoolArg(p, count, index, "Флаг") ? "1" : "0");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The elements must share one type for the braced list to work: each is a tuple of a label
        // and two `Read` values. All three readers have run before the first comparison.
        for (const auto& [what, read, expected] :
             {std::tuple{"integer", readWith(integer, &c.variant, 1, 0), c.integer},
              std::tuple{"amount", readWith(amount, &c.variant, 1, 0), c.amount},
              std::tuple{"boolean", readWith(flag, &c.variant, 1, 0), c.flag}}) {
            SCOPED_TRACE(what);
            EXPECT_EQ(read.refused, expected.refused) << read.value;
            EXPECT_EQ(read.value, expected.value);
        }
    }
    // Not-a-number reaches the caller, which refuses what it cannot send.
    const tVariant nan = r8(std::nan(""));
    // NaN is unequal even to itself, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(readAmountArg(&nan, 1, 0, "Сумма")));
}

TEST(ScalarArgs, AMissingParameterIsRefusedByItsNameAndPosition) {
    tVariant params[2]{};
    // Both elements exist in memory and have a type. The first call below passes a count of 1, so
    // the reader must trust the count and report the second as missing, not as a boolean.
    params[0].vt = VTYPE_I4;
    params[1].vt = VTYPE_BOOL;
    // When nothing is thrown, the fixed text `not refused` comes back, so an accepted argument
    // fails the comparison with a readable message.
    const auto refusal = [](auto read) {
        try {
            read();
        } catch (const ArgumentError& e) {
            return std::string(e.what());
        }
        return std::string("not refused");
    };
    EXPECT_EQ(refusal([&] { return readIntArg(params, 1, 1, "OperationType"); }),
              "параметр 2 (OperationType) не передан");
    // A null array means a missing parameter even with a count of 3. Without a name the message
    // leaves out the parentheses.
    EXPECT_EQ(refusal([&] { return readTextArg(nullptr, 3, 0); }), "параметр 1 не передан");
    // The position shown is the index plus 1, so index -1 is reported as 0 and must not be read
    // from the array.
    EXPECT_EQ(refusal([&] { return readBoolArg(params, 2, -1, "Флаг"); }),
              "параметр 0 (Флаг) не передан");
    // `outParam` returns the address of the element itself, so results written there reach the
    // host. Outside the array it answers null and doesn't throw.
    EXPECT_EQ(outParam(params, 2, 1), &params[1]);
    EXPECT_EQ(outParam(params, 2, 2), nullptr);
    EXPECT_EQ(outParam(nullptr, 2, 0), nullptr);
}

TEST(LoggedTextArg, NeverRefusesAndShowsEveryTypeByItsOwnMember) {
    // Text that `readTextArg` refuses must still be shown here: the broken unit or byte becomes
    // U+FFFD, which is EF BF BD in UTF-8, and the rest is kept.
    velto::test::HostString lone = u"ab\xD800"_host;
    std::string narrow("x\xFFy");
    struct Case {
        const char* label;
        tVariant variant;
        std::string shown;
    };
    const Case cases[] = {
        {"lone surrogate", wideText(lone, 3), "ab\xEF\xBF\xBD"},
        {"narrow, not UTF-8", narrowText(narrow, 3), "x\xEF\xBF\xBDy"},
        {"integer", typed(VTYPE_I4, [](tVariant& v) { v.lVal = 3; }), "3"},
        {"real", typed(VTYPE_R8, [](tVariant& v) { v.dblVal = 2.5; }), "2.5"},
        {"boolean", typed(VTYPE_BOOL, [](tVariant& v) { v.ui8Val = 1; }), "true"},
        {"empty", garbage(VTYPE_EMPTY), ""},
        {"interface", garbage(VTYPE_INTERFACE), "<значение с кодом типа 9>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(readLoggedTextArg(&c.variant, 1, 0), c.shown);
    }
    // With no array at all the result is an empty text, where the other readers throw.
    EXPECT_EQ(readLoggedTextArg(nullptr, 0, 0), "");
}

TEST(ArgumentKinds, TellTextsAndBooleansFromTheRest) {
    velto::test::HostString text = u"x"_host;
    std::string narrow("x");
    // The order of the elements matches the indexes below. Index 5 equals the count, the first
    // position past the end, and must be `Missing` rather than `Other`.
    const tVariant params[] = {wideText(text, 1), narrowText(narrow, 1), garbage(VTYPE_BOOL),
                               garbage(VTYPE_I4), garbage(VTYPE_EMPTY)};
    EXPECT_EQ(argumentKind(params, 5, 0), ArgumentKind::Text);
    EXPECT_EQ(argumentKind(params, 5, 1), ArgumentKind::Text);
    EXPECT_EQ(argumentKind(params, 5, 2), ArgumentKind::Boolean);
    EXPECT_EQ(argumentKind(params, 5, 3), ArgumentKind::Other);
    EXPECT_EQ(argumentKind(params, 5, 4), ArgumentKind::Other);
    EXPECT_EQ(argumentKind(params, 5, 5), ArgumentKind::Missing);

    tVariant out{};
    putHostInt(&out, -99);
    EXPECT_EQ(out.vt, VTYPE_I4);
    EXPECT_EQ(out.lVal, -99);
    // The same variant is used again, so the boolean has to replace the integer's type code as
    // well as its value.
    putHostBool(&out, true);
    EXPECT_EQ(out.vt, VTYPE_BOOL);
    EXPECT_TRUE(out.bVal);
}

}  // namespace
