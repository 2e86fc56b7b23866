// The readers of single values: the text conversions between UTF-8 and UTF-16,
// the money reader, the date readers, base64, the log's secret mask and the
// check of the attribute bound. The input's first byte picks the reader, the
// rest is its text. Beyond not crashing, each reader is held to what its
// callers rely on: conversions that agree with each other and with the
// harness's own decoder, money read to the kopeck, dates that read back as they
// were written, an attribute count that agrees with one made a byte at a time.
//
// The table only grows at its end: the kept inputs name their reader by position.
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml2.h>

#include "formats/bounded_json.h"
#include "formats/bounded_xml.h"
#include "formats/document.h"
#include "formats/document_secrets.h"
#include "harness.h"
#include "platform/host_values.h"
#include "records/markup_scan.h"
#include "records/secrets.h"

using namespace velto;

namespace {

using fuzz::check;

std::string asText(const WideString& units) {
    std::string text;
    for (const WCHAR_T unit : units) {
        text += std::to_string(static_cast<unsigned>(unit)) + " ";
    }
    return text;
}

bool wellFormedUtf16(const WideString& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<char16_t>(units[i]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

void utf8ToUtf16(std::string_view text) {
    const std::optional<WideString> wide = tryUtf8ToWide(text);
    check(wide.has_value() == isValidUtf8(text), "tryUtf8ToWide and isValidUtf8 disagree", text);
    bool thrown = false;
    try {
        check(utf8ToWide(text) == wide.value_or(WideString{}),
              "utf8ToWide differs from its try form", text);
    } catch (const TextConversionError&) {
        thrown = true;
    }
    check(thrown != wide.has_value(), "utf8ToWide throws otherwise than its try form fails", text);

    const std::string repaired = toValidUtf8(text);
    check(isValidUtf8(repaired), "toValidUtf8 gives no UTF-8", text);
    if (wide) {
        const std::u16string expected = fuzz::hostUnits(text);
        check(WideString(expected.begin(), expected.end()) == *wide,
              "tryUtf8ToWide reads UTF-8 otherwise than the harness's decoder", text);
        check(tryWideToUtf8(*wide) == std::string(text), "UTF-8 does not come back from UTF-16",
              text);
        check(repaired == text, "toValidUtf8 changes UTF-8", text);
    }
}

void utf16ToUtf8(std::string_view bytes) {
    WideString units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<WCHAR_T>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    const std::optional<std::string> text = tryWideToUtf8(units);
    const std::string replaced = wideToUtf8Replacing(units);
    const char* fault = nullptr;
    if (text.has_value() != wellFormedUtf16(units)) {
        fault = "tryWideToUtf8 fails otherwise than UTF-16 is broken";
    } else if (!isValidUtf8(replaced)) {
        fault = "wideToUtf8Replacing gives no UTF-8";
    } else if (text && !isValidUtf8(*text)) {
        fault = "tryWideToUtf8 gives no UTF-8";
    } else if (text && tryUtf8ToWide(*text) != units) {
        fault = "UTF-16 does not come back from UTF-8";
    } else if (text && replaced != *text) {
        fault = "wideToUtf8Replacing changes UTF-16";
    }
    if (fault != nullptr) {
        fuzz::fail(fault, asText(units));
    }
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Kopecks of a text that isDecimalNumber accepts, worked out on their own:
// nullopt when the amount cannot be 32-bit kopecks.
std::optional<std::int64_t> expectedKopecks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t units = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        units = units * 10 + (text[i] - '0');
        if (units > std::int64_t{1} << 40) {
            return std::nullopt;
        }
    }
    std::int64_t hundredths = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        for (int digit = 0; digit < 2; ++digit, ++i) {
            const bool present = i < text.size() && text[i] >= '0' && text[i] <= '9';
            hundredths = hundredths * 10 + (present ? text[i] - '0' : 0);
            if (!present) {
                break;
            }
        }
    }
    const std::int64_t kopecks = (negative ? -1 : 1) * (units * 100 + hundredths);
    if (kopecks < INT32_MIN || kopecks > INT32_MAX) {
        return std::nullopt;
    }
    return kopecks;
}

void money(std::string_view text) {
    const std::optional<std::int32_t> read = tryGetIntPrice(text);
    check(getIntPrice(text) == read.value_or(0), "getIntPrice differs from its checked form", text);
    parseLeadingInt(text);
    if (isDecimalNumber(text)) {
        const std::optional<std::int64_t> expected = expectedKopecks(text);
        check(read.has_value() == expected.has_value() && (!read || *read == *expected),
              "a decimal amount is not read to the kopeck", text);
    }
    // Whatever the driver writes as an amount reads back as the same amount.
    if (text.size() >= sizeof(std::int32_t)) {
        std::int32_t kopecks = 0;
        std::memcpy(&kopecks, text.data(), sizeof kopecks);
        const std::string written = formatKopecks(kopecks);
        check(isDecimalNumber(written) && tryGetIntPrice(written) == kopecks,
              "a written amount does not read back", written);
    }
}

void dates(std::string_view text) {
    // Up to the end of 9999, where a year still has the four digits the readers take.
    constexpr std::int64_t kLastFourDigitYear = 253402214400;
    for (const char* pattern : {"%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d", "%d %b %Y %H:%M:%S %z"}) {
        const std::int64_t time = parseDateTime(text, pattern);
        check(time >= -1, "a date reads as a time before 1970", text);
        const std::string written = formatDateTime(time, pattern);
        check((time < 0) == written.empty(), "a date that reads is not written", text);
        if (time >= 0 && time < kLastFourDigitYear) {
            if (parseDateTime(written, pattern) != time) {
                fuzz::fail("a written date does not read back",
                           std::string(pattern) + ": " + std::string(text) + " -> " + written);
            }
        }
        formatDateTime(time, "%Y-%m-%dT%H:%M:%S");
    }
    parseDateTime105(text);
    isOlderThanDay(text);
    isOlderThanDay105(text);
}

void base64(std::string_view text) {
    base64Decode(text);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    check(base64Decode(base64Encode(bytes, text.size())) == text,
          "base64 does not decode what it encodes", text);
}

bool hidesNothing(const char* value) {
    return value == nullptr || *value == '\0' || std::string_view(value) == kSecretMask;
}

// Whether a parsed JSON document still shows a secret member to whoever reads it.
bool jsonShowsSecret(const nlohmann::ordered_json& document) {
    std::vector<const nlohmann::ordered_json*> pending{&document};
    while (!pending.empty()) {
        const nlohmann::ordered_json* value = pending.back();
        pending.pop_back();
        if (value->is_object()) {
            for (const auto& [key, member] : value->items()) {
                if (key == "bankPassword" && !member.is_null() &&
                    !(member.is_string() &&
                      hidesNothing(member.get_ref<const std::string&>().c_str()))) {
                    return true;
                }
                pending.push_back(&member);
            }
        } else if (value->is_array()) {
            for (const auto& item : *value) {
                pending.push_back(&item);
            }
        }
    }
    return false;
}

// The same for an XML document: a bankPassword element with content, a
// parameter named as a secret with its value, or an address parameter with a
// password in it.
bool xmlShowsSecret(const tinyxml2::XMLDocument& document) {
    std::vector<const tinyxml2::XMLElement*> pending;
    if (const tinyxml2::XMLElement* root = document.RootElement()) {
        pending.push_back(root);
    }
    while (!pending.empty()) {
        const tinyxml2::XMLElement* element = pending.back();
        pending.pop_back();
        if (std::string_view(element->Name()) == "bankPassword") {
            for (const tinyxml2::XMLNode* child = element->FirstChild(); child != nullptr;
                 child = child->NextSibling()) {
                if (child->ToElement() != nullptr ||
                    (child->ToText() != nullptr && !hidesNothing(child->Value()))) {
                    return true;
                }
            }
        }
        const char* name = element->Attribute("Name");
        const char* value = element->Attribute("Value");
        if (name != nullptr && isSecretName(name) && !hidesNothing(value)) {
            return true;
        }
        if (name != nullptr && value != nullptr && equalsIgnoringAsciiCase(name, "BasicURL") &&
            shownAddress(value) != value) {
            return true;
        }
        for (const tinyxml2::XMLElement* child = element->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement()) {
            pending.push_back(child);
        }
    }
    return false;
}

// What the log gets of a text shows no secret to a parser that reads it.
void secretMask(std::string_view text) {
    const std::string masked = maskSecrets(text);
    std::string reason;
    if (const auto json = parseBoundedJSON(masked, reason); json && jsonShowsSecret(*json)) {
        fuzz::fail("a masked JSON text still shows a secret",
                   std::string(text) + "\n->\n" + masked);
    }
    tinyxml2::XMLDocument xml;
    if (xml.Parse(masked.data(), masked.size()) == tinyxml2::XML_SUCCESS && xmlShowsSecret(xml)) {
        fuzz::fail("a masked XML text still shows a secret", std::string(text) + "\n->\n" + masked);
    }
}

// The check of the attribute bound, against the same count made a byte at a
// time: the "=" outside quotes in each start tag, text and the other
// constructs stepped over whole.
std::size_t afterEnd(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

bool withinBound(std::string_view text, std::size_t maxAttributes) {
    std::size_t i = text.find('<');
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            i = afterEnd(text, i + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = afterEnd(text, i + 9, "]]>");
        } else if (rest.substr(0, 2) == "<?") {
            i = afterEnd(text, i + 2, "?>");
        } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "</") {
            i = afterEnd(text, i + 2, ">");
        } else {
            std::size_t attributes = 0;
            char quote = 0;
            for (++i; i < text.size(); ++i) {
                const char c = text[i];
                if (quote != 0) {
                    quote = c == quote ? 0 : quote;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '=' && ++attributes > maxAttributes) {
                    return false;
                } else if (c == '>') {
                    ++i;
                    break;
                }
            }
        }
        i = text.find('<', i);
    }
    return true;
}

void attributeBound(std::string_view text) {
    for (const std::size_t bound : {std::size_t{0}, std::size_t{3}, std::size_t{40}}) {
        if (xmlBreadthFault(text, bound).empty() != withinBound(text, bound)) {
            fuzz::fail("the attribute bound counts otherwise than byte by byte",
                       std::to_string(bound) + " " + std::string(text));
        }
    }
}

void (*const kReaders[])(std::string_view) = {utf8ToUtf16, utf16ToUtf8, money,         dates,
                                              base64,      secretMask,  attributeBound};

constexpr std::size_t kReaderCount = sizeof(kReaders) / sizeof(kReaders[0]);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    fuzz::resetDriver();
    kReaders[fuzz::selectorOf(data, size, kReaderCount)](
        std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    fuzz::resetDriver();
    return 0;
}
