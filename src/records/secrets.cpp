#include "records/secrets.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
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

// "bankPassword": "value" in a JSON text.
void findJsonMembers(std::string_view text, std::vector<Span>& spans) {
    std::string key;
    key.append("\"").append(kSecretMember).append("\"");
    for (std::size_t pos = text.find(key); pos != std::string_view::npos;
         pos = text.find(key, pos + 1)) {
        std::size_t i = pos + key.size();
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
    }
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
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos;
         lt = text.find('<', lt + 1)) {
        const auto tag = readStartTag(text, lt);
        if (!tag) {
            continue;
        }
        if (tag->name == kSecretMember && tag->complete && !tag->selfClosing) {
            const std::size_t close = text.find('<', tag->end);
            spans.emplace_back(tag->end, close == std::string_view::npos ? text.size() : close);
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
            isSecretName(text.substr(name->valueBegin, name->valueEnd - name->valueBegin))) {
            spans.emplace_back(value->valueBegin, value->valueEnd);
        }
        if (tag->end > lt + 1) {
            lt = tag->end - 1;
        }
    }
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
        std::vector<Span> spans;
        findJsonMembers(text, spans);
        findXmlSecrets(text, spans);
        if (spans.empty()) {
            return std::string(text);
        }
        std::sort(spans.begin(), spans.end());
        return replaceSpans(text, spans);
    } catch (...) {
        // Rather no log text than a secret in it.
        return std::string(kSecretMask);
    }
}
