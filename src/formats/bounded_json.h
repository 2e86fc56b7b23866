// JSON from outside the library (the register's answers) is read within two
// bounds (records/bounds.h): its nesting and the members of each object.
//
// Nesting: the parser itself keeps its state on the heap, but nearly everything
// done with a parsed value afterwards (copying, comparing, writing it out)
// recurses once per level, and the host's thread may have no more than 1 MB of
// stack: a document nested a hundred thousand levels deep must be refused
// before any of that code sees it.
//
// Members: the library's objects keep their members in the order they came
// and look a key up by walking them, and the parser looks up every key it adds,
// so one object of n members costs n * n / 2 comparisons. An object wider than
// the bound is refused before the parser starts.
//
// It lives with the records, below the transport, so that any layer that reads
// such a document (the log's secret mask as well) can use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/bounds.h"

namespace velto {

// True when no array or object of the text lies more than maxDepth levels deep
// (the outermost one is level 1). One pass over the text, no recursion; text
// that is no JSON at all passes, and is left for the parser to refuse.
bool jsonNestingWithin(std::string_view text, std::size_t maxDepth = kMaxJSONDepth);

// Empty when the text is within both bounds, else the reason it is not
// ("parse error: ..."). One pass over the text, like jsonNestingWithin.
std::string jsonBreadthFault(std::string_view text, std::size_t maxDepth = kMaxJSONDepth,
                             std::size_t maxMembers = kMaxJSONMembers);

// The text parsed, or nullopt with a description of the fault in `reason`:
// the parser's own, or a bound's.
std::optional<nlohmann::ordered_json> parseBoundedJSON(std::string_view text, std::string& reason);

// The UTF-16 unit of the "\uXXXX" escape at text[pos] (the backslash), or -1
// where none stands there whole.
long jsonEscapedUnit(std::string_view text, std::size_t pos);

// Every other use of the JSON library goes through these, so that the process
// locale it reads stays as it is meanwhile (platform/process_locale.h).

// A text the driver wrote itself (a kept check result, parts of a request):
// parsed without the bounds. Throws the library's parse_error.
nlohmann::ordered_json parseOwnJSON(std::string_view text);
// The compact text of `value`. Text in it that is not UTF-8 throws the
// library's type_error (316), or with `replaceInvalid` comes out with U+FFFD.
std::string dumpJSON(const nlohmann::ordered_json& value, bool replaceInvalid = false);

}  // namespace velto
