// JSON getters: walk a path of keys and fall back to the caller's default.
#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>

#include "records/bounded_json.h"
#include "records/log.h"
#include "transport/document.h"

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

// A strict conversion: the library throws for a number, a boolean or null instead of turning it
// into text, and getByPath then answers the default.
std::string toText(const Json& value) {
    return value.get<std::string>();
}

// Narrows by the stored type because the library's own get<std::int32_t>() casts a large number
// without a range check: 5000000000 would come back as 705032704. Here it throws instead, and
// getByPath turns that into the caller's default.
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
            // Nothing below zero is stored this way, so only the upper bound counts; the cast
            // keeps the comparison unsigned. 2147483647 passes, 2147483648 goes on to the throw.
            if (n <= static_cast<std::uint64_t>(Limits::max())) {
                return static_cast<std::int32_t>(n);
            }
            break;
        }
        case Json::value_t::number_float: {
            // A fraction is cut towards zero, as a cast would; out of range is
            // refused instead of wrapping into some unrelated number.
            const double n = std::trunc(value.get<double>());
            // Both limits are exact as doubles and the cut comes first, so 2147483647.9 passes as
            // 2147483647 while 2147483648.0 does not. A NaN fails both comparisons and is refused
            // too.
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
    throw std::out_of_range("number " + value.dump() + " does not fit a 32-bit integer");
}

// Accepts a JSON boolean alone: unlike toInt it does not cross between types, so 1 or "true"
// throws and the caller gets the default.
bool toBool(const Json& value) {
    return value.get<bool>();
}

// Resolves one key per call and recurses into the member with the rest of the path. For
// {"a":{"b":7}} and the keys a, b, the first call finds the inner object and the second converts
// 7. A missing key or a non-object on the way returns def silently; an exception, such as a failed
// conversion, is logged first. The path must hold at least one key, since front() and back() check
// nothing.
template <typename T, typename Convert>
T getByPath(const Json& doc, Keys keys, const T& def, const char* const* prefixes,
            Convert convert) {
    try {
        if (!doc.is_object()) {
            return def;
        }
        // find() reports an absent key through end() where at() would throw, so an optional field
        // that isn't there leaves no line in the log.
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

}  // namespace

// The string getters take no default: an absent key, a wrong type and a stored empty string all
// come back as "", and the caller can't tell them apart.
std::string getJSONString(const Json& doc, const std::string& k1) {
    // Pointers to the parameters suffice, because getByPath is done with them before this function
    // returns.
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

// The default replaces only what can't be read: a stored 0 comes back as 0 even when def is 5.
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

// A stored false wins over a default of true; null does not count as false and gives def.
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

// The result is optional, so an empty one has to be ruled out before the document goes to the
// getters above.
std::optional<Json> parseJSONAnswer(const std::string& answer, std::string& reason) {
    return parseBoundedJSON(answer, reason);
}
