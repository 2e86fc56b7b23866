// Dates as seconds since 1970, read from and written as local time.
//
// The conversions are done by hand: strptime does not exist on every target,
// and both strptime and strftime follow LC_TIME, while the register always
// writes English month names and the host may have switched the process locale.
#include <array>
#include <cstring>
#include <ctime>

#include "formats/document.h"
#include "platform/local_time.h"

namespace velto {

namespace {

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

constexpr const char* kDocumentTimePattern = "%Y-%m-%dT%H:%M:%SZ";
constexpr const char* kRegister105TimePattern = "%d %b %Y %H:%M:%S %z";
constexpr std::int64_t kSecondsPerDay = 86400;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (pos_ < text_.size() && isBlank(text_[pos_])) {
            ++pos_;
        }
    }

    bool literal(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Up to maxDigits digits after optional blanks, within [low, high].
    bool number(int maxDigits, int low, int high, int& out) {
        skipBlanks();
        int value = 0;
        int digits = 0;
        while (digits < maxDigits && pos_ < text_.size() && isDigit(text_[pos_])) {
            value = value * 10 + (text_[pos_] - '0');
            ++pos_;
            ++digits;
        }
        if (digits == 0 || value < low || value > high) {
            return false;
        }
        out = value;
        return true;
    }

    // An English month name, full or its first three letters, in any case.
    bool month(int& out) {
        skipBlanks();
        for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
            const std::string_view full = kMonthNames[m];
            for (const std::size_t length : {full.size(), std::size_t{3}}) {
                if (matchesIgnoringCase(full.substr(0, length))) {
                    pos_ += length;
                    out = static_cast<int>(m);
                    return true;
                }
            }
        }
        return false;
    }

    // "Z", or a sign with hours and optional minutes ("+03", "+0300", "+03:00").
    // Only read over: the date and time are taken as local time.
    bool zone() {
        skipBlanks();
        if (literal('Z')) {
            return true;
        }
        if (!literal('+') && !literal('-')) {
            return false;
        }
        if (!twoDigits()) {
            return false;
        }
        const std::size_t beforeMinutes = pos_;
        literal(':');
        if (!twoDigits()) {
            pos_ = beforeMinutes;
        }
        return true;
    }

  private:
    bool twoDigits() {
        if (pos_ + 2 <= text_.size() && isDigit(text_[pos_]) && isDigit(text_[pos_ + 1])) {
            pos_ += 2;
            return true;
        }
        return false;
    }

    bool matchesIgnoringCase(std::string_view word) const {
        if (text_.size() - pos_ < word.size()) {
            return false;
        }
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lower(text_[pos_ + i]) != lower(word[i])) {
                return false;
            }
        }
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Fills the fields as far as the text matches the pattern; the rest stay as
// they were, like strptime leaves them.
void readFields(std::string_view text, const char* pattern, std::tm& tm) {
    Reader in(text);
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (isBlank(*p)) {
            in.skipBlanks();
            continue;
        }
        if (*p != '%') {
            if (!in.literal(*p)) {
                return;
            }
            continue;
        }
        ++p;
        int value = 0;
        bool matched = false;
        switch (*p) {
            case 'Y':
                matched = in.number(4, 0, 9999, value);
                if (matched) {
                    tm.tm_year = value - 1900;
                }
                break;
            case 'm':
                matched = in.number(2, 1, 12, value);
                if (matched) {
                    tm.tm_mon = value - 1;
                }
                break;
            case 'd':
                matched = in.number(2, 1, 31, value);
                if (matched) {
                    tm.tm_mday = value;
                }
                break;
            case 'H':
                matched = in.number(2, 0, 23, value);
                if (matched) {
                    tm.tm_hour = value;
                }
                break;
            case 'M':
                matched = in.number(2, 0, 59, value);
                if (matched) {
                    tm.tm_min = value;
                }
                break;
            case 'S':
                matched = in.number(2, 0, 60, value);
                if (matched) {
                    tm.tm_sec = value;
                }
                break;
            case 'b':
            case 'B':
            case 'h':
                matched = in.month(value);
                if (matched) {
                    tm.tm_mon = value;
                }
                break;
            case 'z':
                matched = in.zone();
                break;
            case '%':
                matched = in.literal('%');
                break;
            default:
                // An unknown conversion (or a pattern ending in '%') reads nothing.
                return;
        }
        if (!matched) {
            return;
        }
    }
}

bool toLocal(std::int64_t time, std::tm& out) {
    return localTimeOf(static_cast<std::time_t>(time), out);
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const int shiftedMonth = month > 2 ? month - 3 : month + 9;
    const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// Offset of local time from UTC at that moment, in seconds east; computed from
// the broken-down time itself because not every target has tm_gmtoff.
std::int64_t utcOffset(const std::tm& local, std::int64_t time) {
    const std::int64_t asUtc =
        daysFromCivil(std::int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday) *
            kSecondsPerDay +
        local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return asUtc - time;
}

void appendPadded(std::string& out, long long value, int width) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (value < 0) {
        out += '-';
    }
    if (static_cast<int>(digits.size()) < width) {
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    }
    out += digits;
}

}  // namespace

std::int64_t parseDateTime(std::string_view text, const char* pattern) {
    if (pattern == nullptr) {
        return -1;
    }
    std::tm tm{};
    readFields(text, pattern, tm);
    // Whether daylight saving time applies is for the system to decide from
    // the date itself.
    tm.tm_isdst = -1;
    const std::time_t result = timeOfLocal(tm);
    if (result < 0) {
        return -1;
    }
    return static_cast<std::int64_t>(result);
}

std::string formatDateTime(std::int64_t time, const char* pattern) {
    std::tm tm{};
    if (time < 0 || pattern == nullptr || !toLocal(time, tm)) {
        return {};
    }
    std::string out;
    for (const char* p = pattern; *p != '\0'; ++p) {
        if (*p != '%' || p[1] == '\0') {
            out += *p;
            continue;
        }
        ++p;
        switch (*p) {
            case 'Y':
                appendPadded(out, std::int64_t{tm.tm_year} + 1900, 4);
                break;
            case 'm':
                appendPadded(out, tm.tm_mon + 1, 2);
                break;
            case 'd':
                appendPadded(out, tm.tm_mday, 2);
                break;
            case 'H':
                appendPadded(out, tm.tm_hour, 2);
                break;
            case 'M':
                appendPadded(out, tm.tm_min, 2);
                break;
            case 'S':
                appendPadded(out, tm.tm_sec, 2);
                break;
            case 'b':
            case 'h':
                out.append(kMonthNames[static_cast<std::size_t>(tm.tm_mon) % 12], 3);
                break;
            case 'B':
                out += kMonthNames[static_cast<std::size_t>(tm.tm_mon) % 12];
                break;
            case 'z': {
                const std::int64_t offset = utcOffset(tm, time);
                out += offset < 0 ? '-' : '+';
                const std::int64_t minutes = (offset < 0 ? -offset : offset) / 60;
                appendPadded(out, minutes / 60, 2);
                appendPadded(out, minutes % 60, 2);
                break;
            }
            case '%':
                out += '%';
                break;
            default:
                // Not a conversion this system uses: written as it stands.
                out += '%';
                out += *p;
                break;
        }
    }
    return out;
}

std::int64_t parseDateTime105(std::string_view text) {
    return parseDateTime(text, kRegister105TimePattern);
}

bool isOlderThanDay(std::string_view text, std::int64_t now) {
    return now - parseDateTime(text, kDocumentTimePattern) > kSecondsPerDay;
}

bool isOlderThanDay(std::string_view text) {
    return isOlderThanDay(text, static_cast<std::int64_t>(std::time(nullptr)));
}

bool isOlderThanDay105(std::string_view text, std::int64_t now) {
    return now - parseDateTime105(text) > kSecondsPerDay;
}

bool isOlderThanDay105(std::string_view text) {
    return isOlderThanDay105(text, static_cast<std::int64_t>(std::time(nullptr)));
}

}  // namespace velto
