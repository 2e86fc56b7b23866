// JSON from outside the library (the register's answers) is read with a bound
// on its nesting. The parser itself keeps its state on the heap, but nearly
// everything done with a parsed value afterwards (copying, comparing, writing
// it out) recurses once per level, and the host's thread may have no more than
// 1 MB of stack: a document nested a hundred thousand levels deep must be
// refused before any of that code sees it.
//
// It lives with the records, below the transport, so that any layer that reads
// such a document (the log's secret mask as well) can use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// Real answers nest four or five levels deep; 64 is far above them and far
// below what any stack has room for.
inline constexpr std::size_t kMaxJSONDepth = 64;

// True when no array or object of the text lies more than maxDepth levels deep
// (the outermost one is level 1). One pass over the text, no recursion; text
// that is no JSON at all passes, and is left for the parser to refuse.
bool jsonNestingWithin(std::string_view text, std::size_t maxDepth = kMaxJSONDepth);

// The text parsed, or nullopt with a description of the fault in `reason`:
// the parser's own, or the nesting bound's.
std::optional<nlohmann::ordered_json> parseBoundedJSON(std::string_view text, std::string& reason);
