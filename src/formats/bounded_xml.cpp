#include "formats/bounded_xml.h"

#include <algorithm>
#include <array>

namespace velto {

namespace {

// The bytes that matter inside a start tag: a quote opens a value, "=" ends an
// attribute's name, ">" the tag.
constexpr std::array<bool, 256> kTagBytes = [] {
    std::array<bool, 256> bytes{};
    for (const unsigned char c : {'"', '\'', '=', '>'}) {
        bytes[c] = true;
    }
    return bytes;
}();

std::size_t nextTagByte(std::string_view text, std::size_t from) {
    while (from < text.size() && !kTagBytes[static_cast<unsigned char>(text[from])]) {
        ++from;
    }
    return from;
}

// The first `end` at or after `from`, or the end of the text: a construct that
// is never closed runs to the end, as it does for the parser.
std::size_t after(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

}  // namespace

std::string xmlBreadthFault(std::string_view text, std::size_t maxAttributes) {
    // Up to its first fault the parser has read well-formed XML, where an
    // attribute is a name, "=" and a quoted value inside a start tag, so
    // counting the "=" that stand outside quotes in each start tag counts at
    // least every attribute it would build. Text, end tags, comments, CDATA
    // sections, declarations and the like are stepped over whole.
    std::size_t i = text.find('<');
    while (i < text.size()) {
        const std::string_view rest = text.substr(i);
        if (rest.substr(0, 4) == "<!--") {
            i = after(text, i + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = after(text, i + 9, "]]>");
        } else if (rest.substr(0, 2) == "<?") {
            i = after(text, i + 2, "?>");
        } else if (rest.substr(0, 2) == "<!" || rest.substr(0, 2) == "</") {
            i = after(text, i + 2, ">");
        } else {
            // A start tag, whatever follows "<" (tinyxml2 takes "<  a" for one too).
            std::size_t attributes = 0;
            for (i = nextTagByte(text, i + 1); i < text.size(); i = nextTagByte(text, i + 1)) {
                const char c = text[i];
                if (c == '"' || c == '\'') {
                    // The value whole, up to its closing quote (or the end).
                    i = std::min(text.find(c, i + 1), text.size());
                    if (i == text.size()) {
                        break;
                    }
                } else if (c == '=') {
                    if (++attributes > maxAttributes) {
                        return "an element with more than " + std::to_string(maxAttributes) +
                               " attributes";
                    }
                } else {  // '>'
                    ++i;
                    break;
                }
            }
        }
        i = text.find('<', i);
    }
    return {};
}

tinyxml2::XMLError parseBoundedXML(tinyxml2::XMLDocument& doc, std::string_view text,
                                   std::size_t maxBytes, std::string& reason) {
    doc.Clear();
    if (text.size() > maxBytes) {
        reason = "a document of " + std::to_string(text.size()) + " bytes, more than " +
                 std::to_string(maxBytes);
        return tinyxml2::XML_ERROR_PARSING;
    }
    if (std::string fault = xmlBreadthFault(text); !fault.empty()) {
        reason = std::move(fault);
        return tinyxml2::XML_ERROR_PARSING;
    }
    const tinyxml2::XMLError error = doc.Parse(text.data(), text.size());
    if (error != tinyxml2::XML_SUCCESS) {
        const char* described = doc.ErrorStr();
        reason = described != nullptr ? described : "";
    }
    return error;
}

}  // namespace velto
