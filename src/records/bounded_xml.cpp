#include "records/bounded_xml.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool endsTagPart(char c) {
    return c == '"' || c == '\'' || c == '=' || c == '>';
}

// The first quote, "=" or ">" at or after `from`, or the text's size. A start
// tag has one of them every few bytes: where the processor compares sixteen
// bytes at once (SSE2), the block is searched whole and the first one taken
// from its mask.
std::size_t nextInTag(std::string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i apostrophe = _mm_set1_epi8('\'');
    const __m128i equals = _mm_set1_epi8('=');
    const __m128i close = _mm_set1_epi8('>');
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        const __m128i hits = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, apostrophe)),
            _mm_or_si128(_mm_cmpeq_epi8(block, equals), _mm_cmpeq_epi8(block, close)));
        if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits)); mask != 0) {
            return i + static_cast<std::size_t>(__builtin_ctz(mask));
        }
    }
#endif
    for (; i < text.size(); ++i) {
        if (endsTagPart(text[i])) {
            return i;
        }
    }
    return text.size();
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
            for (i = nextInTag(text, i + 1); i < text.size(); i = nextInTag(text, i + 1)) {
                const char c = text[i];
                if (c == '"' || c == '\'') {
                    // The value whole, up to its closing quote (or the end).
                    const void* close = std::memchr(text.data() + i + 1, c, text.size() - i - 1);
                    if (close == nullptr) {
                        i = text.size();
                        break;
                    }
                    i = static_cast<std::size_t>(static_cast<const char*>(close) - text.data());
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
