#include "records/secrets.h"

#include <tinyxml2.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/bounded_json.h"
#include "records/bounded_xml.h"

namespace {

constexpr std::array<std::string_view, 2> kSecretNames = {"Password", "bankPassword"};
constexpr std::string_view kSecretMember = "bankPassword";

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// Every blank that a reader of the logged text may skip: XML's four, and the
// vertical tab and form feed, which tinyxml2 skips as well (it reads blanks as
// the C library does). Taking a blank for one that no reader skips only masks more.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A set of bytes, for the searches that look for any one of a few.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet byteSet(std::string_view bytes) {
    ByteSet set{};
    for (const char c : bytes) {
        set[static_cast<unsigned char>(c)] = true;
    }
    return set;
}

// The first byte at or after `from` that the set holds, or the text's size.
std::size_t nextOf(const ByteSet& set, std::string_view text, std::size_t from) {
    while (from < text.size() && !set[static_cast<unsigned char>(text[from])]) {
        ++from;
    }
    return from;
}

bool isNameChar(char c) {
    return !isBlank(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' && c != '\'';
}

// A span [begin, end) of the text to be replaced by the mask.
using Span = std::pair<std::size_t, std::size_t>;

std::string replaceSpans(std::string_view text, const std::vector<Span>& spans) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& [begin, end] : spans) {
        if (begin < copied || end <= begin) {
            continue;  // empty values stay empty: they hide nothing
        }
        out.append(text.substr(copied, begin - copied));
        out.append(kSecretMask);
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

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
        int unit = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            const int digit = k < text.size() ? hexValue(text[k]) : -1;
            if (digit < 0) {
                return std::nullopt;
            }
            unit = unit * 16 + digit;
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
void findJsonMembers(std::string_view text, std::vector<Span>& spans) {
    for (std::size_t pos = text.find('"'); pos != std::string_view::npos;
         pos = text.find('"', pos + 1)) {
        std::size_t i = 0;
        const auto name = readShortJsonString(text, pos, kSecretMember.size(), i);
        if (!name || *name != kSecretMember) {
            continue;
        }
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        if (i >= text.size() || text[i] != ':') {
            continue;  // the name as a value, not as a member
        }
        ++i;
        while (i < text.size() && isBlank(text[i])) {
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
                   !isBlank(text[end])) {
                ++end;
            }
        }
        spans.emplace_back(i, end);
        // The search goes on behind the value, so that no stretch of the text is
        // read twice: whatever a masked value holds is masked with it.
        if (end >= text.size()) {
            break;
        }
        pos = text[end] == '"' ? end : end - 1;
    }
}

// An attribute value as the XML parser would read it: character references
// ("&#119;", "&#x77;") and the five named entities decoded. Anything it does not
// know stays as written.
std::string decodeXmlReferences(std::string_view value) {
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    std::size_t i = 0;
    while (i < value.size()) {
        if (value[i] != '&') {
            out.push_back(value[i++]);
            continue;
        }
        bool decoded = false;
        for (const auto& [entity, c] : kNamed) {
            if (value.substr(i, entity.size()) == entity) {
                out.push_back(c);
                i += entity.size();
                decoded = true;
                break;
            }
        }
        if (!decoded && value.substr(i, 2) == "&#") {
            const bool hex = i + 2 < value.size() && (value[i + 2] == 'x' || value[i + 2] == 'X');
            std::size_t k = i + (hex ? 3 : 2);
            long code = 0;
            std::size_t digits = 0;
            while (k < value.size() && digits < 8) {
                const int digit = hex ? hexValue(value[k])
                                      : (value[k] >= '0' && value[k] <= '9' ? value[k] - '0' : -1);
                if (digit < 0) {
                    break;
                }
                code = code * (hex ? 16 : 10) + digit;
                ++digits;
                ++k;
            }
            if (digits > 0 && k < value.size() && value[k] == ';') {
                // Only ASCII matters for the names compared here.
                out.push_back(code < 0x80 ? static_cast<char>(code) : '?');
                i = k + 1;
                decoded = true;
            }
        }
        if (!decoded) {
            out.push_back(value[i++]);
        }
    }
    return out;
}

struct Attribute {
    std::string_view name;
    std::size_t valueBegin;
    std::size_t valueEnd;
};

// Reads the start tag that begins at text[lt] == '<': its name, its attributes and
// the position behind it. A broken tag (cut off, or with a stray character) still
// yields the attributes read so far, so that a malformed document cannot slip a
// secret past the mask; an unterminated value runs to the end of the text.
struct StartTag {
    std::string_view name;
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    bool complete = false;
    std::size_t end = 0;  // one past '>', or where reading stopped
};

std::optional<StartTag> readStartTag(std::string_view text, std::size_t lt) {
    std::size_t i = lt + 1;
    // tinyxml2 takes "<  Parameter ..." for a tag as well.
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i >= text.size() || !isNameChar(text[i]) || text[i] == '?' || text[i] == '!') {
        return std::nullopt;
    }
    StartTag tag;
    const std::size_t nameBegin = i;
    while (i < text.size() && isNameChar(text[i])) {
        ++i;
    }
    tag.name = text.substr(nameBegin, i - nameBegin);
    const auto skipBlanks = [&] {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
    };
    for (;;) {
        skipBlanks();
        tag.end = i;
        if (i >= text.size()) {
            return tag;
        }
        if (text[i] == '>') {
            tag.end = i + 1;
            tag.complete = true;
            return tag;
        }
        if (text[i] == '/') {
            tag.selfClosing = true;
            ++i;
            continue;
        }
        const std::size_t attrBegin = i;
        while (i < text.size() && isNameChar(text[i])) {
            ++i;
        }
        if (i == attrBegin) {
            return tag;
        }
        const std::string_view attrName = text.substr(attrBegin, i - attrBegin);
        skipBlanks();
        if (i >= text.size() || text[i] != '=') {
            tag.end = i;
            return tag;
        }
        ++i;
        skipBlanks();
        if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
            tag.end = i;
            return tag;
        }
        const char quote = text[i++];
        const std::size_t valueBegin = i;
        while (i < text.size() && text[i] != quote) {
            ++i;
        }
        tag.attributes.push_back({attrName, valueBegin, i});
        if (i < text.size()) {
            ++i;
        }
    }
}

// <bankPassword>value</bankPassword> and <X Name="Password" Value="value"/>.
void findXmlSecrets(std::string_view text, std::vector<Span>& spans) {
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
            spans.emplace_back(tag->end,
                               nextClose == std::string_view::npos ? text.size() : nextClose);
        }
        const Attribute* name = nullptr;
        const Attribute* value = nullptr;
        for (const auto& attribute : tag->attributes) {
            if (attribute.name == "Name") {
                name = &attribute;
            } else if (attribute.name == "Value") {
                value = &attribute;
            }
        }
        if (name != nullptr && value != nullptr &&
            isSecretName(decodeXmlReferences(
                text.substr(name->valueBegin, name->valueEnd - name->valueBegin)))) {
            spans.emplace_back(value->valueBegin, value->valueEnd);
        }
        if (tag->end > lt + 1) {
            lt = tag->end - 1;
        }
    }
}

// The raw scan of the text: what a document that does not parse still shows.
std::string maskByScan(std::string_view text) {
    std::vector<Span> spans;
    findJsonMembers(text, spans);
    findXmlSecrets(text, spans);
    if (spans.empty()) {
        return std::string(text);
    }
    std::sort(spans.begin(), spans.end());
    return replaceSpans(text, spans);
}

using Json = nlohmann::ordered_json;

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

// nullopt for a text that is no XML document. Names and values count as the
// parser reads them: character references and entities decoded, CDATA sections
// as text.
std::optional<ParsedMask> maskXmlDocument(std::string_view text, int depth) {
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
        const char* name = element->Attribute("Name");
        const char* value = element->Attribute("Value");
        if (name != nullptr && value != nullptr && showsSomething(value) && isSecretName(name)) {
            element->SetAttribute("Value", std::string(kSecretMask).c_str());
            result.masked = true;
        }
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

bool isHexDigit(char c) {
    return hexValue(c) >= 0;
}

// True when no reading of the text, however deep, can show a secret name: the
// text holds no "password" in any case, no character reference ("&#"), no
// "&amp;" (which turns into "&" for a document inside a value), and every
// "\u" escape stands for a control character or one beyond ASCII. Such a text
// is masked by nothing, so neither the scan nor the parsers need to see it:
// the parsers would otherwise read every request and answer that is logged,
// and try each of its values as a document of its own.
//
// Why that holds at every depth: a JSON escape that passes here yields a
// control character, one of `" \ /` or a byte beyond ASCII; an XML reference
// that passes yields one of `< > " '`. Neither yields a letter, "&", "#", ";"
// or "u", so every run of letters, every "\u" with its digits, every "&#" and
// every "&amp;" of a decoded value stands as it is in the text around it, and a
// value read from a text that passes passes too.
bool cannotShowSecret(std::string_view text) {
    // Only these bytes can start anything looked for; the rest is passed over.
    static constexpr ByteSet kStarts = byteSet("&\\pP");
    const auto next = [text](std::size_t from) { return nextOf(kStarts, text, from); };
    for (std::size_t i = next(0); i < text.size(); i = next(i + 1)) {
        const char c = text[i];
        if (c == '&') {
            const std::string_view rest = text.substr(i + 1);
            if (rest.substr(0, 1) == "#" || rest.substr(0, 4) == "amp;") {
                return false;
            }
        } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'u') {
            if (i + 6 > text.size()) {
                return false;
            }
            int unit = 0;
            for (std::size_t k = i + 2; k < i + 6; ++k) {
                if (!isHexDigit(text[k])) {
                    return false;
                }
                unit = unit * 16 + hexValue(text[k]);
            }
            if (unit >= 0x20 && unit < 0x80) {
                return false;
            }
        } else if ((c == 'p' || c == 'P') && i + 8 <= text.size() &&
                   lowerAscii(text[i + 1]) == 'a' &&
                   equalsIgnoringCase(text.substr(i, 8), "password")) {
            return false;
        }
    }
    return true;
}

std::string maskText(std::string_view text, int depth) {
    if (cannotShowSecret(text)) {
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

bool isSecretName(std::string_view name) {
    for (const auto secret : kSecretNames) {
        if (equalsIgnoringCase(name, secret)) {
            return true;
        }
    }
    return false;
}

std::string_view loggableValue(std::string_view name, std::string_view value) {
    return (isSecretName(name) && !value.empty()) ? kSecretMask : value;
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
    try {
        if (cannotShowSecret(text)) {
            return std::nullopt;
        }
    } catch (...) {
    }
    return maskSecrets(text);
}

namespace {

// Ends of a URL's authority: the path, query or fragment, or whatever a log
// line puts around a URL.
bool endsAuthority(char c) {
    return c == '/' || c == '?' || c == '#' || isBlank(c) || c == '"' || c == '\'' || c == '<' ||
           c == '>';
}

// "scheme://user:password@host": the password's span. The password is what
// follows the first ":" up to the last "@" of the authority, so that one
// written with an "@" of its own is hidden whole.
void findUrlPasswords(std::string_view text, std::vector<std::pair<Span, std::string>>& spans) {
    for (std::size_t pos = text.find("://"); pos != std::string_view::npos;
         pos = text.find("://", pos + 3)) {
        const std::size_t begin = pos + 3;
        std::size_t end = begin;
        while (end < text.size() && !endsAuthority(text[end])) {
            ++end;
        }
        const std::string_view authority = text.substr(begin, end - begin);
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            const std::size_t colon = authority.substr(0, at).find(':');
            if (colon != std::string_view::npos && colon + 1 < at) {
                spans.push_back({{begin + colon + 1, begin + at}, std::string(kSecretMask)});
            }
        }
        if (end > pos + 3) {
            pos = end - 3;  // the next search starts behind this authority
        }
    }
}

// The quoted value that follows `from` after blanks, `separator` and blanks:
// its span without the quotes, or nothing. A value that is never closed runs to
// the end of the text.
std::optional<Span> quotedValueAfter(std::string_view text, std::size_t from, char separator) {
    std::size_t i = from;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i >= text.size() || text[i] != separator) {
        return std::nullopt;
    }
    ++i;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) {
        return std::nullopt;
    }
    const char quote = text[i++];
    std::size_t end = i;
    while (end < text.size() && text[end] != quote) {
        end += (separator == ':' && text[end] == '\\') ? 2 : 1;
    }
    return Span{i, std::min(end, text.size())};
}

bool isNameBoundary(std::string_view text, std::size_t pos) {
    return pos == 0 || !isNameChar(text[pos - 1]);
}

// What a text may hold that maskForLog looks for, by the names it searches.
enum NamesFound : unsigned {
    kUrlName = 1,
    kCustomerName = 2,
    kBuyerPhoneName = 4,
    kPropTagName = 8,
    kEveryName = 15,
};

// `found`: the names namesIn() found; the searches of the others are skipped.
void findContacts(std::string_view text, unsigned found,
                  std::vector<std::pair<Span, std::string>>& spans) {
    // Each search goes on behind the value it found, so that a value that is
    // never closed is read once, not once for every name before it.
    const auto add = [&](Span span) {
        spans.push_back({span, partialContact(text.substr(span.first, span.second - span.first))});
        return span.second;
    };
    const auto search = [&](std::string_view name, auto valueAt) {
        std::size_t from = 0;
        for (std::size_t pos = text.find(name, from); pos != std::string_view::npos;
             pos = text.find(name, from)) {
            from = pos + name.size();
            if (const std::optional<Span> value = valueAt(pos)) {
                from = std::max(from, add(*value));
            }
        }
    };
    // XML attributes of the host's receipts.
    for (const std::string_view name : {"CustomerEmail", "CustomerPhone"}) {
        if ((found & kCustomerName) == 0) {
            break;
        }
        search(name, [&](std::size_t pos) -> std::optional<Span> {
            if (!isNameBoundary(text, pos)) {
                return std::nullopt;
            }
            return quotedValueAfter(text, pos + name.size(), '=');
        });
    }
    // The register's JSON member.
    constexpr std::string_view kMember = "\"buyerPhone\"";
    if ((found & kBuyerPhoneName) != 0) {
        search(kMember,
               [&](std::size_t pos) { return quotedValueAfter(text, pos + kMember.size(), ':'); });
    }
    // Format 1.05's prop: <prop tag="1008" value="..."/>, the value within the
    // same tag, a few characters on.
    constexpr std::size_t kReach = 64;
    for (const std::string_view tag : {"tag=\"1008\"", "tag='1008'"}) {
        if ((found & kPropTagName) == 0) {
            break;
        }
        search(tag, [&](std::size_t pos) -> std::optional<Span> {
            const std::size_t from = pos + tag.size();
            const std::string_view near = text.substr(from, kReach);
            const std::size_t value = near.find("value");
            if (value == std::string_view::npos ||
                near.substr(0, value).find('>') != std::string_view::npos) {
                return std::nullopt;
            }
            return quotedValueAfter(text, from + value + 5, '=');
        });
    }
}

}  // namespace

std::string partialContact(std::string_view contact) {
    if (contact.empty()) {
        return {};
    }
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::string shown;
    const std::size_t at = contact.rfind('@');
    if (at != std::string_view::npos) {
        // The first character whole, however many bytes it takes.
        const std::string_view local = contact.substr(0, at);
        if (!local.empty() && local != kSecretMask) {
            std::size_t first = 1;
            while (first < local.size() && continuation(local[first])) {
                ++first;
            }
            shown.append(local.substr(0, first));
        }
        shown.append(kSecretMask).append(contact.substr(at));
        return shown;
    }
    constexpr std::size_t kShownCharacters = 4;
    shown.append(kSecretMask);
    if (contact.size() > kShownCharacters) {
        std::size_t from = contact.size() - kShownCharacters;
        while (from < contact.size() && continuation(contact[from])) {
            ++from;
        }
        shown.append(contact.substr(from));
    }
    return shown;
}

namespace {

// Which of the names maskForLog searches the text holds (NamesFound). Each is
// found by its least common byte, which the others rarely hold either: the "/"
// of "://", the "C" of "Customer", the "P" of "\"buyerPhone\"" and the "g" of
// "tag=". One pass, where the searches would each go through the text.
unsigned namesIn(std::string_view text) {
    static constexpr ByteSet kAnchors = byteSet("/CPg");
    const auto next = [text](std::size_t from) { return nextOf(kAnchors, text, from); };
    // The name around the anchor at i, which stands `offset` bytes into it.
    const auto holds = [text](std::size_t i, std::size_t offset, std::string_view name) {
        return i >= offset && text.substr(i - offset, name.size()) == name;
    };
    unsigned found = 0;
    for (std::size_t i = next(0); i < text.size() && found != kEveryName; i = next(i + 1)) {
        switch (text[i]) {
            case '/':
                if (holds(i, 1, "://")) {
                    found |= kUrlName;
                }
                break;
            case 'C':
                if (holds(i, 0, "Customer")) {
                    found |= kCustomerName;
                }
                break;
            case 'P':
                if (holds(i, 6, "\"buyerPhone\"")) {
                    found |= kBuyerPhoneName;
                }
                break;
            default:  // 'g'
                if (holds(i, 2, "tag=")) {
                    found |= kPropTagName;
                }
                break;
        }
    }
    return found;
}

}  // namespace

std::optional<std::string> maskedForLog(std::string_view text) {
    // Most entries, requests and answers among them, hold none of the names:
    // one pass tells, where the searches would each go through the text.
    const unsigned found = namesIn(text);
    if (found == 0) {
        return std::nullopt;
    }
    std::vector<std::pair<Span, std::string>> spans;
    if ((found & kUrlName) != 0) {
        findUrlPasswords(text, spans);
    }
    findContacts(text, found, spans);
    if (spans.empty()) {
        return std::nullopt;
    }
    std::sort(spans.begin(), spans.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& [span, shown] : spans) {
        if (span.first < copied || span.second < span.first) {
            continue;  // inside a span already replaced
        }
        out.append(text.substr(copied, span.first - copied));
        out.append(shown);
        copied = span.second;
    }
    out.append(text.substr(copied));
    return out;
}

std::string maskForLog(std::string_view text) {
    try {
        std::optional<std::string> masked = maskedForLog(text);
        return masked ? std::move(*masked) : std::string(text);
    } catch (...) {
        return std::string(kSecretMask);
    }
}
