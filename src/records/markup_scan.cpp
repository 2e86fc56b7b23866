#include "records/markup_scan.h"

#include <algorithm>
#include <utility>

#include "platform/text.h"

namespace velto {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int digitValue(char c, bool hex) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (hex && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (hex && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

bool isMarkupBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool isMarkupNameChar(char c) {
    return !isMarkupBlank(c) && c != '=' && c != '>' && c != '/' && c != '<' && c != '"' &&
           c != '\'';
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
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

const MarkupAttribute* StartTag::attribute(std::string_view attributeName) const {
    for (const MarkupAttribute& a : attributes) {
        if (a.name == attributeName) {
            return &a;
        }
    }
    return nullptr;
}

std::optional<StartTag> readStartTag(std::string_view text, std::size_t lt) {
    std::size_t i = lt + 1;
    const auto skipBlanks = [&] {
        while (i < text.size() && isMarkupBlank(text[i])) {
            ++i;
        }
    };
    // tinyxml2 takes "<  Parameter ..." for a tag as well.
    skipBlanks();
    if (i >= text.size() || !isMarkupNameChar(text[i]) || text[i] == '?' || text[i] == '!') {
        return std::nullopt;
    }
    StartTag tag;
    const std::size_t nameBegin = i;
    while (i < text.size() && isMarkupNameChar(text[i])) {
        ++i;
    }
    tag.name = text.substr(nameBegin, i - nameBegin);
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
        const std::size_t attributeBegin = i;
        while (i < text.size() && isMarkupNameChar(text[i])) {
            ++i;
        }
        if (i == attributeBegin) {
            return tag;
        }
        const std::string_view name = text.substr(attributeBegin, i - attributeBegin);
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
        tag.attributes.push_back({name, valueBegin, i});
        if (i < text.size()) {
            ++i;
        }
    }
}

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
            char32_t code = 0;
            std::size_t digits = 0;
            // Eight digits reach beyond Unicode already.
            for (; k < value.size() && digits < 8; ++k, ++digits) {
                const int digit = digitValue(value[k], hex);
                if (digit < 0) {
                    break;
                }
                code = code * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            }
            if (digits > 0 && k < value.size() && value[k] == ';') {
                appendUtf8(out, code == 0 ? char32_t{0xFFFD} : code);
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

std::string escapedAttribute(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        switch (c) {
            case '&':
                out.append("&amp;");
                break;
            case '<':
                out.append("&lt;");
                break;
            case '>':
                out.append("&gt;");
                break;
            case '"':
                out.append("&quot;");
                break;
            case '\'':
                out.append("&apos;");
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

std::string replaced(std::string_view text, std::vector<Replacement>& replacements) {
    std::stable_sort(replacements.begin(), replacements.end(),
                     [](const Replacement& a, const Replacement& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const Replacement& r : replacements) {
        if (r.begin < copied || r.end <= r.begin) {
            continue;
        }
        out.append(text.substr(copied, r.begin - copied));
        out.append(r.shown);
        copied = r.end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace velto
