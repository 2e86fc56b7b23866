// Lists, whole numbers and money texts; numbers written without the locale.
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "formats/document.h"
#include "records/log.h"

namespace velto {

namespace {

// The C library's blanks, but without asking the locale what a blank is.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

struct PriceReading {
    std::optional<std::int32_t> kopecks;
    // Units and hundredths as read, for the log; only when the text had a
    // fraction part.
    bool split = false;
    std::int64_t units = 0;
    std::int64_t hundredths = 0;
};

std::optional<std::int32_t> toKopecks(std::int64_t units, std::int64_t hundredths, bool negative) {
    using Limits = std::numeric_limits<std::int32_t>;
    // Anything beyond this cannot fit, and checking first keeps the product
    // itself from overflowing.
    constexpr std::int64_t kUnitsLimit = Limits::max() / 100 + 1;
    if (units > kUnitsLimit || units < -kUnitsLimit) {
        return std::nullopt;
    }
    const std::int64_t total = units * 100 + (negative ? -hundredths : hundredths);
    if (total < Limits::min() || total > Limits::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(total);
}

// The first two of the pieces splitString(text, delimiter) gives, and how many
// of them there are (0, 1 or 2: any more count as 2), without making them.
struct TwoPieces {
    std::size_t count = 0;
    std::string_view first;
    std::string_view second;
};

TwoPieces firstTwoPieces(std::string_view text, char delimiter) {
    TwoPieces pieces;
    if (text.empty()) {
        return pieces;
    }
    const std::size_t end = text.find(delimiter);
    pieces.first = text.substr(0, end);
    // splitString makes no empty piece after a delimiter that ends the text.
    if (end == std::string_view::npos || end + 1 >= text.size()) {
        pieces.count = 1;
        return pieces;
    }
    const std::string_view rest = text.substr(end + 1);
    pieces.second = rest.substr(0, rest.find(delimiter));
    pieces.count = 2;
    return pieces;
}

PriceReading readPrice(std::string_view text) {
    PriceReading reading;
    TwoPieces pieces = firstTwoPieces(text, ',');
    if (pieces.count < 2) {
        pieces = firstTwoPieces(text, '.');
    }
    if (pieces.count < 2) {
        if (const auto whole = parseLeadingInt(text)) {
            reading.kopecks = toKopecks(*whole, 0, false);
        }
        return reading;
    }

    const std::string_view unitsText = pieces.first;
    const std::string_view fraction = pieces.second;
    // ".5" is half a rouble; any other unit part must be a number.
    std::optional<std::int64_t> units = 0;
    if (!unitsText.empty()) {
        units = parseLeadingInt(unitsText);
    }
    // Only digits after the separator: a sign or a blank there is no money text.
    if (!units || fraction.empty() || !isDigit(fraction[0])) {
        return reading;
    }
    // Digits past the hundredths are cut, not rounded.
    const std::string_view cents = fraction.substr(0, 2);
    std::int64_t hundredths = parseLeadingInt(cents).value_or(0);
    // "12.5" means fifty kopecks, "12.05" five.
    if (fraction[0] != '0' && hundredths < 10) {
        hundredths *= 10;
    }
    reading.split = true;
    reading.units = *units;
    reading.hundredths = hundredths;
    // "-0.50" has units 0 that carry no sign of their own: the sign comes from
    // the text.
    const std::size_t firstNonBlank = unitsText.find_first_not_of(" \t\n\v\f\r");
    const bool negative =
        firstNonBlank != std::string_view::npos && unitsText[firstNonBlank] == '-';
    reading.kopecks = toKopecks(*units, hundredths, negative);
    return reading;
}

}  // namespace

std::string_view trimBlanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string> splitString(std::string_view text, char delimiter) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::optional<std::int64_t> parseLeadingInt(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && isBlank(text[pos])) {
        ++pos;
    }
    // from_chars takes a minus but no plus.
    if (pos < text.size() && text[pos] == '+') {
        ++pos;
        if (pos < text.size() && text[pos] == '-') {
            return std::nullopt;
        }
    }
    std::int64_t value = 0;
    const char* first = text.data() + pos;
    const char* last = text.data() + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    return value;
}

bool isDecimalNumber(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    const auto digits = [&text] {
        std::size_t count = 0;
        while (count < text.size() && isDigit(text[count])) {
            ++count;
        }
        text.remove_prefix(count);
        return count;
    };
    if (digits() == 0) {
        return false;
    }
    if (!text.empty() && (text.front() == '.' || text.front() == ',')) {
        text.remove_prefix(1);
        if (digits() == 0) {
            return false;
        }
    }
    return text.empty();
}

std::optional<std::int32_t> tryGetIntPrice(std::string_view text) {
    // A short text's entry is put together on the stack: a receipt makes two
    // of these for every position.
    constexpr std::string_view kPrefix = "getIntPrice ";
    char line[96];
    if (text.size() <= sizeof line - kPrefix.size()) {
        std::memcpy(line, kPrefix.data(), kPrefix.size());
        std::memcpy(line + kPrefix.size(), text.data(), text.size());
        writeLog(std::string_view(line, kPrefix.size() + text.size()));
    } else {
        writeLog(std::string(kPrefix) + std::string(text));
    }
    const PriceReading reading = readPrice(text);
    if (reading.split) {
        writeLog("rub =" + std::to_string(reading.units));
        writeLog("kop =" + std::to_string(reading.hundredths));
    }
    return reading.kopecks;
}

std::int32_t getIntPrice(std::string_view text) {
    return tryGetIntPrice(text).value_or(0);
}

std::string formatDecimal(double value, int fractionDigits) {
    // Enough for the widest double in fixed notation plus the digits allowed.
    constexpr int kMaxDigits = 30;
    std::array<char, 400> buffer{};
    if (!std::isfinite(value)) {
        value = 0.0;
    }
    const int digits =
        fractionDigits < 0 ? 0 : (fractionDigits > kMaxDigits ? kMaxDigits : fractionDigits);
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, digits);
    if (error != std::errc()) {
        return "0";
    }
    std::string text(buffer.data(), end);
    // A value that rounds to zero is written without a sign: "-0.00" in a
    // document only confuses whoever reads it.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) {
        text.erase(0, 1);
    }
    return text;
}

std::string formatKopecks(std::int64_t kopecks) {
    // Unsigned, so that the most negative value has a magnitude too.
    const bool negative = kopecks < 0;
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(kopecks) : static_cast<std::uint64_t>(kopecks);
    const std::uint64_t cents = magnitude % 100;
    std::string text = negative ? "-" : "";
    text += std::to_string(magnitude / 100);
    text += '.';
    text += static_cast<char>('0' + cents / 10);
    text += static_cast<char>('0' + cents % 10);
    return text;
}

}  // namespace velto
