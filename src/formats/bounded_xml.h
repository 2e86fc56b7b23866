// XML from outside the library (the host's documents, the register's format
// 1.05 answers, documents logged through the secret mask) is read within the
// bounds of records/bounds.h. tinyxml2 holds the nesting itself; what it does
// not hold is the number of attributes of one element, and it looks for an
// attribute of the same name before it adds each one, so one element of n
// attributes costs n * n / 2 comparisons. An element wider than the bound is
// refused before the parser starts.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "records/bounds.h"

namespace velto {

// Empty when no element of the text has more than maxAttributes attributes,
// else the reason. One pass over the text.
std::string xmlBreadthFault(std::string_view text, std::size_t maxAttributes = kMaxXMLAttributes);

// The text parsed into `doc` unless it is larger than maxBytes or wider than
// kMaxXMLAttributes; then `doc` is left empty, the result is
// XML_ERROR_PARSING and `reason` says which bound. On a failure of the parser
// itself, `reason` is the parser's description.
tinyxml2::XMLError parseBoundedXML(tinyxml2::XMLDocument& doc, std::string_view text,
                                   std::size_t maxBytes, std::string& reason);

}  // namespace velto
