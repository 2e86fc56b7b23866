// The secrets inside the documents the log shows (requests, answers, the
// host's connection parameters): found by reading the document as its parser
// does, and masked where they stand (records/secrets.h names them).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// False where no reading of the text, however deep, can show a name the masks
// hide by: the text holds no "password" and no "basicurl" in any case, no
// character reference ("&#"), no "&amp;" (which turns into "&" for a document
// inside a value), and every "\u" escape stands for a control character or one
// beyond ASCII. Such a text is masked by nothing, and the masks pass it by:
// every request and answer logged would otherwise be parsed, and each of its
// values tried as a document of its own.
//
// Why that holds at every depth: a JSON escape that passes yields a control
// character, one beyond ASCII or one of `" \ /`, and an XML entity that passes
// one of `< > " '`. A value read from a text that passes thus holds no letter,
// "&" or "#" that the text did not hold as it is, and each "\u" escape in it
// stands in the text as well: every name in it stands in the text, and the
// value passes too. The tests check each escape.
bool mayShowSecret(std::string_view text);

// Masks the secret values inside a document text before it is logged:
// - JSON members named "bankPassword",
// - XML elements named "bankPassword" (their whole content, CDATA included),
// - XML elements whose Name attribute is a secret name: their Value attribute
//   (the connection-parameter documents of the host),
// - XML elements whose Name attribute is BasicURL: the password of the
//   address in their Value attribute.
// Values are replaced where they stand, so the line shows the text as it was
// written. Where the text is a well-formed JSON or XML document the parser
// checks the result by the names and values as it reads them (escapes,
// character references and CDATA sections decoded, documents inside values
// included); should the result still show a secret to it, the document is
// masked by the parser and written again, compactly. Empty values stay empty:
// they hide nothing.
std::string maskSecrets(std::string_view text);
// The same, but nullopt where nothing in the text is masked: a request of many
// megabytes is then logged as it is.
std::optional<std::string> maskedSecrets(std::string_view text);

}  // namespace velto
