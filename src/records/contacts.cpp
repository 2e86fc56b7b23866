#include "records/contacts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "records/markup_scan.h"

namespace velto {

namespace {

// The part of the text [first, second) that a shown contact replaces.
using Span = std::pair<std::size_t, std::size_t>;

// The quoted value that follows `from` after blanks, `separator` and blanks:
// its span without the quotes, or nothing. A value that is never closed runs to
// the end of the text.
std::optional<Span> quotedValueAfter(std::string_view text, std::size_t from, char separator) {
    std::size_t i = from;
    while (i < text.size() && isMarkupBlank(text[i])) {
        ++i;
    }
    if (i >= text.size() || text[i] != separator) {
        return std::nullopt;
    }
    ++i;
    while (i < text.size() && isMarkupBlank(text[i])) {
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

// A name inside a longer name ("XCustomerEmail") is none of these.
bool startsAName(std::string_view text, std::size_t pos) {
    return pos == 0 || !isMarkupNameChar(text[pos - 1]);
}

// Every value found after a name: the search goes on behind each value, so
// that a value that is never closed is read once, not once for every name
// before it.
template <typename ValueAt>
void findAfterNames(std::string_view text, std::string_view name, ValueAt valueAt,
                    std::vector<Span>& spans) {
    std::size_t from = 0;
    for (std::size_t pos = text.find(name); pos != std::string_view::npos;
         pos = text.find(name, from)) {
        from = pos + name.size();
        if (const std::optional<Span> value = valueAt(pos)) {
            spans.push_back(*value);
            from = std::max(from, value->second);
        }
    }
}

// <prop tag="1008" value="..."/>, read as a start tag whatever the order of its
// attributes and the blanks in it.
void findContactProps(std::string_view text, std::vector<Span>& spans) {
    // A value reads "1008" only where the text holds it so, or holds a
    // character reference: without either, no tag is read.
    if (text.find("1008") == std::string_view::npos && text.find("&#") == std::string_view::npos) {
        return;
    }
    for (std::size_t lt = text.find('<'); lt != std::string_view::npos;
         lt = text.find('<', lt + 1)) {
        const std::optional<StartTag> tag = readStartTag(text, lt);
        if (!tag) {
            continue;
        }
        const MarkupAttribute* number = tag->attribute("tag");
        const MarkupAttribute* value = tag->attribute("value");
        if (number != nullptr && value != nullptr &&
            decodeXmlReferences(
                text.substr(number->valueBegin, number->valueEnd - number->valueBegin)) == "1008") {
            spans.emplace_back(value->valueBegin, value->valueEnd);
        }
        if (tag->end > lt + 1) {
            lt = tag->end - 1;  // a "<" inside a value starts no tag
        }
    }
}

}  // namespace

std::string partialContact(std::string_view contact) {
    if (contact.empty()) {
        return {};
    }
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    constexpr std::string_view kHidden = "***";
    std::string shown;
    const std::size_t at = contact.rfind('@');
    if (at != std::string_view::npos) {
        // The first character whole, however many bytes it takes.
        const std::string_view local = contact.substr(0, at);
        if (!local.empty() && local != kHidden) {
            std::size_t first = 1;
            while (first < local.size() && continuation(local[first])) {
                ++first;
            }
            shown.append(local.substr(0, first));
        }
        shown.append(kHidden).append(contact.substr(at));
        return shown;
    }
    constexpr std::size_t kShownCharacters = 4;
    shown.append(kHidden);
    if (contact.size() > kShownCharacters) {
        std::size_t from = contact.size() - kShownCharacters;
        while (from < contact.size() && continuation(contact[from])) {
            ++from;
        }
        shown.append(contact.substr(from));
    }
    return shown;
}

std::optional<std::string> maskedContacts(std::string_view text) {
    std::vector<Span> spans;
    // The host's receipts: XML attributes.
    for (const std::string_view name : {"CustomerEmail", "CustomerPhone"}) {
        findAfterNames(
            text, name,
            [&](std::size_t pos) -> std::optional<Span> {
                if (!startsAName(text, pos)) {
                    return std::nullopt;
                }
                return quotedValueAfter(text, pos + name.size(), '=');
            },
            spans);
    }
    // The register's requests and answers: a JSON member. Looked for without its
    // opening quote, which a JSON text has at every name and value.
    constexpr std::string_view kMember = "buyerPhone\"";
    findAfterNames(
        text, kMember,
        [&](std::size_t pos) -> std::optional<Span> {
            if (pos == 0 || text[pos - 1] != '"') {
                return std::nullopt;
            }
            return quotedValueAfter(text, pos + kMember.size(), ':');
        },
        spans);
    findContactProps(text, spans);
    if (spans.empty()) {
        return std::nullopt;
    }
    std::sort(spans.begin(), spans.end());
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& [begin, end] : spans) {
        if (begin < copied || end <= begin) {
            continue;  // empty, or inside a value already shown in part
        }
        out.append(text.substr(copied, begin - copied));
        out.append(partialContact(text.substr(begin, end - begin)));
        copied = end;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace velto
