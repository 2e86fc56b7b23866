#include "formats/document_secrets.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/bounded_json.h"
#include "formats/bounded_xml.h"
#include "records/markup_scan.h"
#include "records/secrets.h"

namespace velto {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kSecretMember = "bankPassword";

// Reads the JSON string whose opening quote is text[quote], decoding its
// escapes, but gives up (nullopt) as soon as it is longer than `limit`
// characters or is not closed. `end` is set one past the closing quote. Only
// ASCII escapes are decoded; any other one makes the text no secret name anyway.
std::optional<std::string> readShortJsonString(std::string_view text, std::size_t quote,
                                               std::size_t limit, std::size_t& end) {
    std::string decoded;
    std::size_t i = quote + 1;
    while (i < text.size() && text[i] != '"') {
        if (decoded.size() > limit) {
            return std::nullopt;
        }
        if (text[i] != '\\') {
            decoded.push_back(text[i++]);
            continue;
        }
        if (i + 1 >= text.size()) {
            return std::nullopt;
        }
        const char escaped = text[i + 1];
        if (escaped != 'u') {
            decoded.push_back(escaped == '"' || escaped == '\\' || escaped == '/' ? escaped : '?');
            i += 2;
            continue;
        }
        const long unit = jsonEscapedUnit(text, i);
        if (unit < 0) {
            return std::nullopt;
        }
        decoded.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        i += 6;
    }
    if (i >= text.size()) {
        return std::nullopt;
    }
    end = i + 1;
    return decoded;
}

// "bankPassword": "value" in a JSON text, the name also when written with
// escapes ("bank\u0050assword"). Every quote is tried as the start of a name, so
// a text whose quotes do not pair up cannot hide one.
void findJsonMembers(std::string_view text, std::vector<Replacement>& found) {
    for (std::size_t pos = text.find('"'); pos != std::string_view::npos;
         pos = text.find('"', pos + 1)) {
        std::size_t i = 0;
        const auto name = readShortJsonString(text, pos, kSecretMember.size(), i);
        if (!name || *name != kSecretMember) {
            continue;
        }
        while (i < text.size() && isMarkupBlank(text[i])) {
            ++i;
        }
        if (i >= text.size() || text[i] != ':') {
            continue;  // the name as a value, not as a member
        }
        ++i;
        while (i < text.size() && isMarkupBlank(text[i])) {
            ++i;
        }
        if (i >= text.size()) {
            break;
        }
        std::size_t end = i;
        if (text[i] == '"') {
            ++i;
            end = i;
            while (end < text.size() && text[end] != '"') {
                end += (text[end] == '\\') ? 2 : 1;
            }
            end = std::min(end, text.size());
        } else {
            while (end < text.size() && text[end] != ',' && text[end] != '}' && text[end] != ']' &&
                   !isMarkupBlank(text[end])) {
                ++end;
            }
        }
        found.push_back({i, end, std::string(kSecretMask)});
        // The search goes on behind the value, so that no stretch of the text is
        // read twice: whatever a masked value holds is masked with it.
        if (end >= text.size()) {
            break;
        }
        pos = text[end] == '"' ? end : end - 1;
    }
}

// <bankPassword>value</bankPassword>, <X Name="Password" Value="value"/> and
// <X Name="BasicURL" Value="http://user:password@host"/>.
void findXmlSecrets(std::string_view text, std::vector<Replacement>& found) {
    std::string closing = "</";
    closing.append(kSecretMember);
    // The first closing tag at or behind the last place looked at: start tags
    // come in the order of the text, so each stretch of it is searched once
    // however many start tags lack their end tag.
    std::size_t nextClose = 0;
    bool closeKnown = false;
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos;
         lt = text.find('<', lt + 1)) {
        const auto tag = readStartTag(text, lt);
        if (!tag) {
            continue;
        }
        if (tag->name == kSecretMember && tag->complete && !tag->selfClosing) {
            // Up to its own end tag, so that a CDATA section or a child element
            // is covered too; without one, to the end of the text.
            if (!closeKnown || (nextClose != std::string_view::npos && nextClose < tag->end)) {
                nextClose = text.find(closing, tag->end);
                closeKnown = true;
            }
            found.push_back({tag->end,
                             nextClose == std::string_view::npos ? text.size() : nextClose,
                             std::string(kSecretMask)});
        }
        const MarkupAttribute* name = tag->attribute("Name");
        const MarkupAttribute* value = tag->attribute("Value");
        if (name != nullptr && value != nullptr) {
            const std::string decodedName = decodeXmlReferences(
                text.substr(name->valueBegin, name->valueEnd - name->valueBegin));
            const std::string_view written =
                text.substr(value->valueBegin, value->valueEnd - value->valueBegin);
            if (isSecretName(decodedName)) {
                found.push_back({value->valueBegin, value->valueEnd, std::string(kSecretMask)});
            } else if (isAddressName(decodedName)) {
                const std::string address = decodeXmlReferences(written);
                if (const std::string shown = shownAddress(address); shown != address) {
                    found.push_back({value->valueBegin, value->valueEnd, escapedAttribute(shown)});
                }
            }
        }
        if (tag->end > lt + 1) {
            lt = tag->end - 1;
        }
    }
}

// The raw scan of the text: what a document that does not parse still shows.
std::string maskByScan(std::string_view text) {
    std::vector<Replacement> found;
    findJsonMembers(text, found);
    findXmlSecrets(text, found);
    return found.empty() ? std::string(text) : replaced(text, found);
}

std::string maskText(std::string_view text, int depth);

// A value of a parsed document may itself carry a document (a request logged
// inside an answer, say); it is masked the same way. True when it changed.
bool maskNestedValue(std::string& value, int depth) {
    std::string masked = maskText(value, depth + 1);
    if (masked == value) {
        return false;
    }
    value = std::move(masked);
    return true;
}

// A value that still shows something: not absent, not empty, not the mask.
bool showsSomething(std::string_view value) {
    return !value.empty() && value != kSecretMask;
}

// A document masked by its parsed names and values: whether it held anything to
// hide and, if so, the document written again.
struct ParsedMask {
    bool masked = false;
    std::string text;
};

// nullopt for a text that is no JSON document. Member names count decoded
// ("bank\u0050assword" is "bankPassword").
std::optional<ParsedMask> maskJsonDocument(std::string_view text, int depth) {
    // Only an object, an array or a string holds a text: a document that starts
    // (behind the byte order mark and the blanks the parser skips) with
    // anything else has nothing to hide, and need not be parsed.
    std::size_t first = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    first = text.find_first_not_of(" \t\r\n", first);
    if (first == std::string_view::npos ||
        (text[first] != '{' && text[first] != '[' && text[first] != '"')) {
        return std::nullopt;
    }
    // Bounded like every document from outside: writing a masked document out
    // again recurses once per level.
    std::string reason;
    std::optional<Json> parsed = parseBoundedJSON(text, reason);
    if (!parsed) {
        return std::nullopt;
    }
    Json& doc = *parsed;
    ParsedMask result;
    std::vector<Json*> pending{&doc};  // depth first without recursion
    while (!pending.empty()) {
        Json* value = pending.back();
        pending.pop_back();
        if (value->is_object()) {
            for (auto& [key, member] : value->items()) {
                const bool hidden =
                    member.is_null() ||
                    (member.is_string() && !showsSomething(member.get_ref<const std::string&>()));
                if (key == kSecretMember && !hidden) {
                    member = std::string(kSecretMask);
                    result.masked = true;
                } else {
                    pending.push_back(&member);
                }
            }
        } else if (value->is_array()) {
            for (Json& item : *value) {
                pending.push_back(&item);
            }
        } else if (value->is_string()) {
            result.masked = maskNestedValue(value->get_ref<std::string&>(), depth) || result.masked;
        }
    }
    if (result.masked) {
        result.text = dumpJSON(doc, true);
    }
    return result;
}

bool showsContent(const tinyxml2::XMLElement& element) {
    for (const tinyxml2::XMLNode* child = element.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        if (child->ToElement() != nullptr ||
            (child->ToText() != nullptr && showsSomething(child->Value()))) {
            return true;
        }
    }
    return false;
}

// The Name and Value of a parameter element, masked as the parameter's name
// says. True when it changed.
bool maskParameter(tinyxml2::XMLElement& element) {
    const char* name = element.Attribute("Name");
    const char* value = element.Attribute("Value");
    if (name == nullptr || value == nullptr) {
        return false;
    }
    if (isSecretName(name)) {
        if (!showsSomething(value)) {
            return false;
        }
        element.SetAttribute("Value", std::string(kSecretMask).c_str());
        return true;
    }
    if (isAddressName(name)) {
        const std::string shown = shownAddress(value);
        if (shown == value) {
            return false;
        }
        element.SetAttribute("Value", shown.c_str());
        return true;
    }
    return false;
}

// nullopt for a text that is no XML document. Names and values count as the
// parser reads them: character references and entities decoded, CDATA sections
// as text.
std::optional<ParsedMask> maskXmlDocument(std::string_view text, int depth) {
    // An element begins with a "<" as it is: a text without one is no document
    // with anything to hide.
    if (text.find('<') == std::string_view::npos) {
        return std::nullopt;
    }
    // Bounded like every document from outside; one past the bounds is left to
    // the scan. Its size is bounded by whoever logs it.
    tinyxml2::XMLDocument doc;
    std::string reason;
    if (parseBoundedXML(doc, text, std::numeric_limits<std::size_t>::max(), reason) !=
            tinyxml2::XML_SUCCESS ||
        doc.RootElement() == nullptr) {
        return std::nullopt;
    }
    ParsedMask result;
    // Depth first without recursion.
    tinyxml2::XMLElement* element = doc.RootElement();
    while (element != nullptr) {
        if (kSecretMember == element->Name() && showsContent(*element)) {
            element->DeleteChildren();
            element->InsertEndChild(doc.NewText(std::string(kSecretMask).c_str()));
            result.masked = true;
        }
        result.masked = maskParameter(*element) || result.masked;
        for (const tinyxml2::XMLAttribute* a = element->FirstAttribute(); a != nullptr;
             a = a->Next()) {
            std::string nested = a->Value();
            if (maskNestedValue(nested, depth)) {
                element->SetAttribute(a->Name(), nested.c_str());
                result.masked = true;
            }
        }
        for (tinyxml2::XMLNode* child = element->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            std::string nested = child->ToText() != nullptr ? child->Value() : "";
            if (!nested.empty() && maskNestedValue(nested, depth)) {
                child->SetValue(nested.c_str());
                result.masked = true;
            }
        }
        if (tinyxml2::XMLElement* child = element->FirstChildElement()) {
            element = child;
            continue;
        }
        while (element != nullptr && element->NextSiblingElement() == nullptr) {
            tinyxml2::XMLNode* parent = element->Parent();
            element = parent != nullptr ? parent->ToElement() : nullptr;
        }
        if (element != nullptr) {
            element = element->NextSiblingElement();
        }
    }
    if (result.masked) {
        tinyxml2::XMLPrinter printer(nullptr, true);
        doc.Print(&printer);
        result.text = printer.CStr();
    }
    return result;
}

// Documents inside values inside values are parsed up to this depth; deeper
// ones still get the scan.
constexpr int kNestedDocumentDepth = 4;

// The bytes that begin whatever mayShowSecret looks for.
constexpr std::array<bool, 256> kFilterStarts = [] {
    std::array<bool, 256> bytes{};
    for (const unsigned char c : {'&', '\\', 'p', 'P', 'b', 'B'}) {
        bytes[c] = true;
    }
    return bytes;
}();

std::string maskText(std::string_view text, int depth) {
    if (!mayShowSecret(text)) {
        return std::string(text);
    }
    // The scan keeps the text as it was written, and usually finds everything.
    // Where the text is a document, the parser has the last word: it reads names
    // and values however they are written, and when the scanned text would still
    // show a secret to it, the log gets the document masked by the parser and
    // written again instead.
    std::string scanned = maskByScan(text);
    if (depth >= kNestedDocumentDepth) {
        return scanned;
    }
    for (const auto maskDocument : {&maskJsonDocument, &maskXmlDocument}) {
        const std::optional<ParsedMask> parsed = maskDocument(text, depth);
        if (!parsed) {
            continue;
        }
        if (!parsed->masked) {
            return scanned;
        }
        const std::optional<ParsedMask> check = maskDocument(scanned, depth);
        if (check && !check->masked) {
            return scanned;
        }
        return maskByScan(parsed->text);
    }
    return scanned;
}

}  // namespace

bool mayShowSecret(std::string_view text) {
    const auto next = [text](std::size_t from) {
        while (from < text.size() && !kFilterStarts[static_cast<unsigned char>(text[from])]) {
            ++from;
        }
        return from;
    };
    for (std::size_t i = next(0); i < text.size(); i = next(i + 1)) {
        const std::string_view rest = text.substr(i);
        switch (rest.front()) {
            case '&':
                if (rest.substr(1, 1) == "#" || rest.substr(1, 4) == "amp;") {
                    return true;
                }
                break;
            case '\\':
                if (rest.substr(1, 1) == "u") {
                    const long unit = jsonEscapedUnit(rest, 0);
                    if (unit < 0 || (unit >= 0x20 && unit < 0x80)) {
                        return true;
                    }
                }
                break;
            default:  // 'p', 'P', 'b', 'B': both names go on with an "a"
                if (rest.size() >= 8 && (rest[1] == 'a' || rest[1] == 'A') &&
                    (equalsIgnoringAsciiCase(rest.substr(0, 8), "password") ||
                     equalsIgnoringAsciiCase(rest.substr(0, 8), "basicurl"))) {
                    return true;
                }
                break;
        }
    }
    return false;
}

std::string maskSecrets(std::string_view text) {
    try {
        return maskText(text, 0);
    } catch (...) {
        // Rather no log text than a secret in it.
        return std::string(kSecretMask);
    }
}

std::optional<std::string> maskedSecrets(std::string_view text) {
    if (!mayShowSecret(text)) {
        return std::nullopt;  // no copy of a request of many megabytes
    }
    std::string masked = maskSecrets(text);
    if (masked == text) {
        return std::nullopt;
    }
    return masked;
}

}  // namespace velto
