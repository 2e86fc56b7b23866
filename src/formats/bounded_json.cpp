/*
 * Reads and writes JSON through nlohmann::ordered_json, with limits on nesting depth and on
 * members per object. parseBoundedJSON first runs shapeFault over the raw text, so a text beyond
 * the limits is refused before the parser builds anything. Syntax faults are left to the parser,
 * and both kinds come back as a reason instead of an exception. parseOwnJSON and dumpJSON apply no
 * limits and let the library's exceptions through.
 */
#include "formats/bounded_json.h"

#include "platform/process_locale.h"

#include <exception>
#include <utility>
#include <vector>

namespace velto {

namespace {

// The parser stops at the first fault, and up to there the text is valid JSON,
// where a bracket opens or closes a level and a colon ends a member's name
// unless it stands inside a string; so one pass that skips the strings sees
// every level and every member the parser would build.
std::string shapeFault(std::string_view text, std::size_t maxDepth, std::size_t maxMembers) {
    struct Level {
        bool object;
        std::size_t members;
    };
    // One entry per open bracket, so the size is the current depth. With maxDepth 2, the third
    // bracket of [[[ finds two entries and is refused.
    std::vector<Level> levels;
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
                if (levels.size() >= maxDepth) {
                    return "parse error: nested deeper than " + std::to_string(maxDepth) +
                           " levels";
                }
                levels.push_back({c == '{', 0});
                break;
            case ']':
            case '}':
                if (!levels.empty()) {
                    levels.pop_back();
                }
                break;
            case ':':
                // Counts for the innermost object only; the outer count resumes once a nested
                // object closes. With maxMembers 2, the third colon of the same object is the
                // fault.
                if (!levels.empty() && levels.back().object &&
                    ++levels.back().members > maxMembers) {
                    return "parse error: an object with more than " + std::to_string(maxMembers) +
                           " members";
                }
                break;
            default:
                break;
        }
    }
    return {};
}

}  // namespace

bool jsonNestingWithin(std::string_view text, std::size_t maxDepth) {
    // No count can exceed the largest std::size_t, so only the depth is tested.
    return shapeFault(text, maxDepth, static_cast<std::size_t>(-1)).empty();
}

std::string jsonBreadthFault(std::string_view text, std::size_t maxDepth, std::size_t maxMembers) {
    return shapeFault(text, maxDepth, maxMembers);
}

std::optional<nlohmann::ordered_json> parseBoundedJSON(std::string_view text, std::string& reason) {
    try {
        if (std::string fault = jsonBreadthFault(text); !fault.empty()) {
            reason = std::move(fault);
            return std::nullopt;
        }
        // Held until the result is built, because the library's number parsing depends on the
        // decimal point of the process locale.
        const auto locale = readingProcessLocale();
        return nlohmann::ordered_json::parse(text);
    } catch (const std::exception& e) {
        reason = e.what();
        return std::nullopt;
    }
}

long jsonEscapedUnit(std::string_view text, std::size_t pos) {
    if (pos > text.size() || text.size() - pos < 6 || text[pos] != '\\' || text[pos + 1] != 'u') {
        return -1;
    }
    long unit = 0;
    for (const char c : text.substr(pos + 2, 4)) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

nlohmann::ordered_json parseOwnJSON(std::string_view text) {
    const auto locale = readingProcessLocale();
    return nlohmann::ordered_json::parse(text);
}

std::string dumpJSON(const nlohmann::ordered_json& value, bool replaceInvalid) {
    const auto locale = readingProcessLocale();
    // Indent -1 puts everything on one line, and false leaves non-ASCII characters as UTF-8. On
    // invalid UTF-8, strict throws while replace writes U+FFFD.
    return value.dump(-1, ' ', false,
                      replaceInvalid ? nlohmann::ordered_json::error_handler_t::replace
                                     : nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace velto
