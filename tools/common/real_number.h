// A real number written the C way ("-1.5e3", "nan", "inf"), read whatever the
// process's locale, for the tools, the tests and the fuzzing harness. Where the
// C++ library has a floating-point std::from_chars it does the work; Zig's
// libc++ 16 has none, and there strtod reads it under a "C" locale of its own.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

#if !defined(__cpp_lib_to_chars)
#include <locale.h>
#include <clocale>
#include <cstdlib>
#include <string>
#endif

namespace velto::tools {

// The characters of `text`'s start that make the number (0 when none do; the
// value is then left as it was), as std::from_chars counts them: no blanks or
// plus sign before it.
inline std::size_t readReal(std::string_view text, double& value) {
#if defined(__cpp_lib_to_chars)
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} ? static_cast<std::size_t>(end - text.data()) : 0;
#else
    if (text.empty() || text.front() == '+' || text.front() == ' ' || text.front() == '\t' ||
        text.front() == '\n' || text.front() == '\r' || text.front() == '\f' ||
        text.front() == '\v') {
        return 0;
    }
    // from_chars reads no hexadecimal form: "0x1p3" is the number 0 and a rest.
    const std::size_t sign = text.front() == '-' ? 1 : 0;
    if (text.size() > sign + 1 && text[sign] == '0' && (text[sign + 1] | 0x20) == 'x') {
        value = sign == 1 ? -0.0 : 0.0;
        return sign + 1;
    }
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    if (cLocale == locale_t{}) {
        return 0;
    }
    const std::string copy(text);  // strtod wants a terminated text
    char* end = nullptr;
    const double read = strtod_l(copy.c_str(), &end, cLocale);
    if (end == copy.c_str()) {
        return 0;
    }
    value = read;
    return static_cast<std::size_t>(end - copy.c_str());
#endif
}

}  // namespace velto::tools
