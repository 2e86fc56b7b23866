// JSON getters: walk a path of keys and fall back to the caller's default.
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

#include "formats/bounded_json.h"
#include "formats/document.h"
#include "records/log.h"

namespace velto {

namespace {

using Keys = std::span<const std::string* const>;

// Each getter logs under the prefix of its own number of keys, so that a line in
// the log tells which overload gave up. The four-key int getter's line carries
// no number; whoever reads the log looks for it in that form.
constexpr const char* kStringPrefixes[] = {"get JSON string 1 error ", "get JSON string 2 error ",
                                           "get JSON string 3 error ", "get JSON string 4 error ",
                                           "get JSON string 5 error "};
constexpr const char* kIntPrefixes[] = {"get JSON int 1 error ", "get JSON int 2 error ",
                                        "get JSON int 3 error ", "get JSON int error "};
constexpr const char* kBoolPrefixes[] = {"get JSON bool 1 error ", "get JSON bool 2 error ",
                                         "get JSON bool 3 error ", "get JSON bool 4 error "};

std::string toText(const Json& value) {
    return value.get<std::string>();
}

std::int32_t toInt(const Json& value) {
    using Limits = std::numeric_limits<std::int32_t>;
    switch (value.type()) {
        case Json::value_t::boolean:
            return value.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: {
            const auto n = value.get<std::int64_t>();
            if (n >= Limits::min() && n <= Limits::max()) {
                return static_cast<std::int32_t>(n);
            }
            break;
        }
        case Json::value_t::number_unsigned: {
            const auto n = value.get<std::uint64_t>();
            if (n <= static_cast<std::uint64_t>(Limits::max())) {
                return static_cast<std::int32_t>(n);
            }
            break;
        }
        case Json::value_t::number_float: {
            // A fraction is cut towards zero, as a cast would; out of range is
            // refused instead of wrapping into some unrelated number.
            const double n = std::trunc(value.get<double>());
            if (n >= static_cast<double>(Limits::min()) &&
                n <= static_cast<double>(Limits::max())) {
                return static_cast<std::int32_t>(n);
            }
            break;
        }
        default:
            // Lets the library describe the type mismatch in its own words.
            return value.get<std::int32_t>();
    }
    throw std::out_of_range("number " + dumpJSON(value, true) + " does not fit a 32-bit integer");
}

bool toBool(const Json& value) {
    return value.get<bool>();
}

template <typename T, typename Convert>
T getByPath(const Json& doc, Keys keys, const T& def, const char* const* prefixes,
            Convert convert) {
    try {
        if (!doc.is_object()) {
            return def;
        }
        const auto member = doc.find(*keys.front());
        if (member == doc.end()) {
            return def;
        }
        if (keys.size() == 1) {
            return convert(*member);
        }
        return getByPath(*member, keys.subspan(1), def, prefixes, convert);
    } catch (const std::exception& e) {
        writeLog(std::string(prefixes[keys.size() - 1]) + *keys.back() + " - " + e.what());
        return def;
    }
}

// The answer with the bytes that are not UTF-8 replaced by U+FFFD and, inside
// strings, every "\uD8xx"-style escape without its partner by "\uFFFD" and
// every control character the register wrote as it is by its escape.
std::string repairJSONTexts(const std::string& answer) {
    const std::string text = toValidUtf8(answer);
    std::string out;
    out.reserve(text.size());
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!inString) {
            inString = c == '"';
            out.push_back(c);
            continue;
        }
        if (c == '"') {
            inString = false;
            out.push_back(c);
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out.append("\\u00").append(1, kHex[(c >> 4) & 0xF]).append(1, kHex[c & 0xF]);
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            out.push_back(c);
            continue;
        }
        const long unit = jsonEscapedUnit(text, i);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = jsonEscapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out.append(text, i, 12);
                i += 11;
            } else {
                out.append("\\uFFFD");
                i += 5;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out.append("\\uFFFD");
            i += 5;
        } else {
            // Any other escape: both characters as they are.
            out.append(text, i, 2);
            ++i;
        }
    }
    return out;
}

// The output documents carry the register's texts in C strings, which a NUL
// would end: each one of the answer's texts has U+FFFD in its place, as the
// other control characters get on their way to the host.
Json withoutNuls(Json document) {
    std::vector<Json*> pending{&document};  // depth first without recursion
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_string()) {
            replaceNuls(value->get_ref<std::string&>());
        } else if (value->is_structured()) {
            for (Json& item : *value) {
                pending.push_back(&item);
            }
        }
    }
    return document;
}

}  // namespace

std::string getJSONString(const Json& doc, const std::string& k1) {
    const std::string* keys[] = {&k1};
    return getByPath(doc, keys, std::string(), kStringPrefixes, toText);
}

std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2) {
    const std::string* keys[] = {&k1, &k2};
    return getByPath(doc, keys, std::string(), kStringPrefixes, toText);
}

std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2,
                          const std::string& k3) {
    const std::string* keys[] = {&k1, &k2, &k3};
    return getByPath(doc, keys, std::string(), kStringPrefixes, toText);
}

std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2,
                          const std::string& k3, const std::string& k4) {
    const std::string* keys[] = {&k1, &k2, &k3, &k4};
    return getByPath(doc, keys, std::string(), kStringPrefixes, toText);
}

std::string getJSONString(const Json& doc, const std::string& k1, const std::string& k2,
                          const std::string& k3, const std::string& k4, const std::string& k5) {
    const std::string* keys[] = {&k1, &k2, &k3, &k4, &k5};
    return getByPath(doc, keys, std::string(), kStringPrefixes, toText);
}

std::int32_t getJSONInt(const Json& doc, const std::string& k1, std::int32_t def) {
    const std::string* keys[] = {&k1};
    return getByPath(doc, keys, def, kIntPrefixes, toInt);
}

std::int32_t getJSONInt(const Json& doc, const std::string& k1, const std::string& k2,
                        std::int32_t def) {
    const std::string* keys[] = {&k1, &k2};
    return getByPath(doc, keys, def, kIntPrefixes, toInt);
}

std::int32_t getJSONInt(const Json& doc, const std::string& k1, const std::string& k2,
                        const std::string& k3, std::int32_t def) {
    const std::string* keys[] = {&k1, &k2, &k3};
    return getByPath(doc, keys, def, kIntPrefixes, toInt);
}

std::int32_t getJSONInt(const Json& doc, const std::string& k1, const std::string& k2,
                        const std::string& k3, const std::string& k4, std::int32_t def) {
    const std::string* keys[] = {&k1, &k2, &k3, &k4};
    return getByPath(doc, keys, def, kIntPrefixes, toInt);
}

bool getJSONBool(const Json& doc, const std::string& k1, bool def) {
    const std::string* keys[] = {&k1};
    return getByPath(doc, keys, def, kBoolPrefixes, toBool);
}

bool getJSONBool(const Json& doc, const std::string& k1, const std::string& k2, bool def) {
    const std::string* keys[] = {&k1, &k2};
    return getByPath(doc, keys, def, kBoolPrefixes, toBool);
}

bool getJSONBool(const Json& doc, const std::string& k1, const std::string& k2,
                 const std::string& k3, bool def) {
    const std::string* keys[] = {&k1, &k2, &k3};
    return getByPath(doc, keys, def, kBoolPrefixes, toBool);
}

bool getJSONBool(const Json& doc, const std::string& k1, const std::string& k2,
                 const std::string& k3, const std::string& k4, bool def) {
    const std::string* keys[] = {&k1, &k2, &k3, &k4};
    return getByPath(doc, keys, def, kBoolPrefixes, toBool);
}

std::optional<Json> parseJSONAnswer(const std::string& answer, std::string& reason) {
    if (auto parsed = parseBoundedJSON(answer, reason)) {
        return withoutNuls(std::move(*parsed));
    }
    // A register that wrote a byte in another encoding, half of a surrogate
    // pair or a control character as it is into one of its texts has still done
    // what it was asked: its answer is read with U+FFFD (or the escape) there
    // rather than turned into a failure of the operation.
    // Outside strings nothing is changed, so an answer that is broken in its
    // structure stays a parse failure.
    try {
        const std::string repaired = repairJSONTexts(answer);
        if (repaired != answer) {
            // The first description says what is wrong with the answer as it came.
            std::string ignored;
            if (auto parsed = parseBoundedJSON(repaired, ignored)) {
                writeLog("JSON answer with text that is not UTF-8 or not escaped, read repaired");
                return withoutNuls(std::move(*parsed));
            }
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

}  // namespace velto
