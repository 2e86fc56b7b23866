#include "records/bounded_json.h"

#include <exception>

bool jsonNestingWithin(std::string_view text, std::size_t maxDepth) {
    // The parser stops at the first fault, and up to there the text is valid
    // JSON, where a bracket opens or closes a level unless it stands inside a
    // string; so counting brackets outside strings sees every level the parser
    // would build.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                ++i;  // an escaped character never ends the string
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > maxDepth) {
                    return false;
                }
                break;
            case ']':
            case '}':
                if (depth > 0) {
                    --depth;
                }
                break;
            default:
                break;
        }
    }
    return true;
}

std::optional<nlohmann::ordered_json> parseBoundedJSON(std::string_view text, std::string& reason) {
    try {
        if (!jsonNestingWithin(text)) {
            reason = "parse error: nested deeper than " + std::to_string(kMaxJSONDepth) + " levels";
            return std::nullopt;
        }
        return nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        reason = e.what();
        return std::nullopt;
    }
}
