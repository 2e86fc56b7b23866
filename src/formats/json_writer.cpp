/*
 * Writes JSON text directly into strings, one value at a time, and leaves to the JSON library the
 * spelling of doubles and the refusal of bad UTF-8. JsonMembers gathers the values of one object
 * in a single shared buffer and remembers for each key which slice of it is current. Each setter
 * opens a slice, appends to the buffer and closes the slice. The object's text is put together
 * only when it is appended to the output, in the order in which the keys were first set.
 */
#include "formats/json_writer.h"

#include <charconv>

#include "formats/document.h"

namespace velto {

namespace {

// Bytes that need no escape and no check: printable ASCII but the quote and
// the backslash.
bool plain(unsigned char c) {
    // DEL (0x7F) passes too and is copied unescaped.
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// The length of the well-formed UTF-8 sequence at text[pos] (a lead byte of
// 0x80 or above), or 0: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t sequenceLength(std::string_view text, std::size_t pos) {
    // Past the end this gives 0, which is no continuation byte, so a sequence cut off by the end
    // of the text fails without separate length checks.
    const auto at = [&](std::size_t i) {
        return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u;
    };
    const unsigned char lead = static_cast<unsigned char>(text[pos]);
    const auto tail = [](unsigned c) { return c >= 0x80 && c <= 0xBF; };
    if (lead >= 0xC2 && lead <= 0xDF) {
        return tail(at(1)) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned second = at(1);
        // E0 80 80 would be an overlong form, and ED A0 80 would be the surrogate U+D800. The
        // narrower ranges for the second byte shut out both.
        const bool ok = lead == 0xE0   ? (second >= 0xA0 && second <= 0xBF)
                        : lead == 0xED ? (second >= 0x80 && second <= 0x9F)
                                       : tail(second);
        return ok && tail(at(2)) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned second = at(1);
        // F0 90 80 80 is U+10000, the first that needs four bytes, and F4 8F BF BF is U+10FFFF,
        // the last there is.
        const bool ok = lead == 0xF0   ? (second >= 0x90 && second <= 0xBF)
                        : lead == 0xF4 ? (second >= 0x80 && second <= 0x8F)
                                       : tail(second);
        return ok && tail(at(2)) && tail(at(3)) ? 4 : 0;
    }
    return 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t run = 0;  // start of the bytes not copied yet
    std::size_t i = 0;
    while (i < value.size()) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (plain(c)) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = sequenceLength(value, i);
            // The loop relies on this call throwing, since a length of 0 would not move i on. What
            // was appended to out before the throw stays there.
            if (length == 0) {
                // The library's own refusal, in its own words.
                (void)dumpJSON(Json(std::string(value)));
            }
            i += length;
            continue;
        }
        // Pending plain bytes go out before the escape. For ab"c the quote at 2 first flushes
        // "ab", then run becomes 3 and the final append adds "c".
        out.append(value.substr(run, i - run));
        switch (c) {
            case '"':
                out.append("\\\"");
                break;
            case '\\':
                out.append("\\\\");
                break;
            case '\b':
                out.append("\\b");
                break;
            case '\t':
                out.append("\\t");
                break;
            case '\n':
                out.append("\\n");
                break;
            case '\f':
                out.append("\\f");
                break;
            case '\r':
                out.append("\\r");
                break;
            default: {
                const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
                out.append(escape, sizeof escape);
                break;
            }
        }
        run = ++i;
    }
    out.append(value.substr(run));
    out.push_back('"');
}

void appendJsonNumber(std::string& out, double value) {
    out.append(dumpJSON(Json(value)));
}

void appendJsonInteger(std::string& out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void JsonMembers::clear() {
    members_.clear();
    values_.clear();
}

// A replaced value's old bytes stay in the buffer unused. Setting a=1, b=22, a=333 leaves "122333"
// with a at [3, 6) and b at [1, 3), written as {"a":333,"b":22}.
void JsonMembers::startValue(std::string_view key) {
    for (std::size_t i = 0; i < members_.size(); ++i) {
        if (members_[i].key == key) {
            current_ = i;
            members_[i].begin = values_.size();
            return;
        }
    }
    current_ = members_.size();
    members_.push_back(Member{key, values_.size(), values_.size()});
}

void JsonMembers::endValue() {
    members_[current_].end = values_.size();
}

void JsonMembers::setString(std::string_view key, std::string_view value) {
    startValue(key);
    appendJsonString(values_, value);
    endValue();
}

void JsonMembers::setNumber(std::string_view key, double value) {
    startValue(key);
    appendJsonNumber(values_, value);
    endValue();
}

void JsonMembers::setInteger(std::string_view key, std::int64_t value) {
    startValue(key);
    appendJsonInteger(values_, value);
    endValue();
}

void JsonMembers::setRaw(std::string_view key, std::string_view json) {
    startValue(key);
    // The text is not checked, so it must be one complete JSON value.
    values_.append(json);
    endValue();
}

void JsonMembers::appendMembersTo(std::string& out, bool comma) const {
    for (const Member& member : members_) {
        if (comma) {
            out.push_back(',');
        }
        comma = true;
        out.push_back('"');
        out.append(member.key);
        out.append("\":");
        out.append(values_, member.begin, member.end - member.begin);
    }
}

void JsonMembers::appendTo(std::string& out) const {
    out.push_back('{');
    appendMembersTo(out, false);
    out.push_back('}');
}

}  // namespace velto
