#include "platform/text.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace velto {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one code point starting at text[pos] and advances pos past it.
// Overlong forms, encoded surrogates, values above U+10FFFF, stray continuation
// bytes and cut sequences are all refused: whatever reaches the host or the
// register must be text that every other UTF-8 reader accepts too.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(byte)) {
            return std::nullopt;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < smallest || value > kMaxCodePoint || isHighSurrogate(value) ||
        isLowSurrogate(value)) {
        return std::nullopt;
    }
    pos += length;
    return value;
}

// Writes the UTF-8 form of `value` at `to` (room for four bytes); returns the
// end of what it wrote.
char* putUtf8(char* to, char32_t value) {
    const auto put = [&to](char32_t byte) { *to++ = static_cast<char>(byte); };
    if (value < 0x80) {
        put(value);
        return to;
    }
    if (value < 0x800) {
        put(0xC0 | (value >> 6));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
    }
    put(0x80 | (value & 0x3F));
    return to;
}

// Whether the eight bytes at `from` are all ASCII.
bool eightAscii(const char* from) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, from, 8);
    return (eight & 0x8080808080808080ULL) == 0;
}

// Whether the eight units at `from` are all ASCII.
bool eightAsciiUnits(const WCHAR_T* from) {
    static_assert(sizeof(WCHAR_T) == 2);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, from, 8);
    std::memcpy(&high, from + 4, 8);
    return ((low | high) & 0xFF80FF80FF80FF80ULL) == 0;
}

// Appends the UTF-8 form of `text`. A surrogate without its partner either stops
// the conversion (false) or, with `replace`, becomes U+FFFD. The room is made
// once, for three bytes a unit above U+07FF, two below and one for ASCII (a
// surrogate pair takes four of its six), and the bytes are written in place.
// Runs of ASCII, most of the host's documents, go eight units at a time.
bool appendWideAsUtf8(std::string& out, WideStringView text, bool replace) {
    const std::size_t size = text.size();
    std::size_t room = size;
    for (const WCHAR_T unit : text) {
        const auto value = static_cast<std::uint16_t>(unit);
        room += static_cast<std::size_t>(value >= 0x80) + static_cast<std::size_t>(value >= 0x800);
    }
    const std::size_t start = out.size();
    out.resize(start + room);
    char* to = out.data() + start;
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8 && eightAsciiUnits(text.data() + i)) {
            for (std::size_t k = 0; k < 8; ++k) {
                to[k] = static_cast<char>(text[i + k]);
            }
            to += 8;
            i += 8;
            continue;
        }
        char32_t value = static_cast<std::uint16_t>(text[i++]);
        if (value < 0x80) {
            *to++ = static_cast<char>(value);
            continue;
        }
        if (isHighSurrogate(value) || isLowSurrogate(value)) {
            const char32_t next = i < size ? static_cast<std::uint16_t>(text[i]) : char32_t{0};
            if (isHighSurrogate(value) && isLowSurrogate(next)) {
                value = 0x10000 + ((value - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else if (replace) {
                value = 0xFFFD;
            } else {
                out.resize(start);
                return false;
            }
        }
        to = putUtf8(to, value);
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return true;
}

}  // namespace

void appendUtf8(std::string& out, char32_t value) {
    if (value > kMaxCodePoint || isHighSurrogate(value) || isLowSurrogate(value)) {
        value = 0xFFFD;
    }
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(putUtf8(bytes, value) - bytes));
}

std::optional<WideString> tryUtf8ToWide(std::string_view text) {
    // Never more units than bytes: the room is made once and the units written
    // in place.
    WideString out(text.size(), WCHAR_T{0});
    WCHAR_T* to = out.data();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, eight bytes at a time.
        while (text.size() - pos >= 8 && eightAscii(text.data() + pos)) {
            for (std::size_t k = 0; k < 8; ++k) {
                to[k] = static_cast<WCHAR_T>(text[pos + k]);
            }
            to += 8;
            pos += 8;
        }
        if (pos == text.size()) {
            break;
        }
        const auto value = decodeUtf8(text, pos);
        if (!value) {
            return std::nullopt;
        }
        if (*value < 0x10000) {
            *to++ = static_cast<WCHAR_T>(*value);
        } else {
            const char32_t offset = *value - 0x10000;
            *to++ = static_cast<WCHAR_T>(0xD800 + (offset >> 10));
            *to++ = static_cast<WCHAR_T>(0xDC00 + (offset & 0x3FF));
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::optional<std::string> tryWideToUtf8(WideStringView text) {
    std::string out;
    if (!appendWideAsUtf8(out, text, false)) {
        return std::nullopt;
    }
    return out;
}

std::string wideToUtf8Replacing(WideStringView text) {
    std::string out;
    appendWideAsUtf8(out, text, true);
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII eight bytes at a time, and the two-byte characters of
        // Cyrillic without the general decoder (C0 and C1 begin overlong forms).
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (text.size() - pos >= 8 && eightAscii(text.data() + pos)) {
            pos += 8;
        } else if (lead < 0x80) {
            ++pos;
        } else if (lead >= 0xC2 && lead <= 0xDF && pos + 1 < text.size() &&
                   isContinuation(static_cast<unsigned char>(text[pos + 1]))) {
            pos += 2;
        } else if (!decodeUtf8(text, pos)) {
            return false;
        }
    }
    return true;
}

WideString utf8ToWide(std::string_view text) {
    auto wide = tryUtf8ToWide(text);
    if (!wide) {
        throw TextConversionError("текст не в кодировке UTF-8");
    }
    return std::move(*wide);
}

std::string wideToUtf8(WideStringView text) {
    auto utf8 = tryWideToUtf8(text);
    if (!utf8) {
        throw TextConversionError("текст не в кодировке UTF-16");
    }
    return std::move(*utf8);
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (decodeUtf8(text, pos)) {
            out.append(text.substr(start, pos - start));
        } else {
            appendUtf8(out, 0xFFFD);
            ++pos;
        }
    }
    return out;
}

namespace {

// `text` with every character `allowed` refuses, and every byte that is not
// part of well-formed UTF-8, as U+FFFD.
template <typename Allowed>
std::string replacingCharacters(std::string_view text, Allowed allowed) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = decodeUtf8(text, pos);
        if (c && allowed(*c)) {
            out.append(text.substr(start, pos - start));
        } else {
            appendUtf8(out, 0xFFFD);
            if (!c) {
                ++pos;
            }
        }
    }
    return out;
}

// XML 1.0 allows tab, line feed, carriage return and everything from U+0020
// on, except the surrogates (never decoded here) and U+FFFE, U+FFFF.
bool allowedInXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

}  // namespace

std::string toXmlDocumentText(std::string_view text) {
    return replacingCharacters(text, allowedInXml);
}

std::string toShownText(std::string_view text) {
    return replacingCharacters(
        text, [](char32_t c) { return allowedInXml(c) && (c < 0x7F || c > 0x9F); });
}

void replaceNuls(std::string& text) {
    std::size_t at = text.find('\0');
    if (at == std::string::npos) {
        return;
    }
    std::string out(text, 0, at);
    for (; at < text.size(); ++at) {
        if (text[at] == '\0') {
            appendUtf8(out, 0xFFFD);
        } else {
            out.push_back(text[at]);
        }
    }
    text = std::move(out);
}

}  // namespace velto
