// Secrets never reach the diagnostic log or a text the host shows: support must
// see that a password was set, never what it is. The passwords are the
// settings Password and bankPassword, and the one a register's address
// (BasicURL) may carry in its user part. Every text that could carry one goes
// through here; a buyer's contacts have a mask of their own (records/contacts.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

// What the log shows in place of a secret.
inline constexpr std::string_view kSecretMask = "***";

// True for the names of settings whose values are secrets ("Password",
// "bankPassword"), compared without regard to ASCII case so that a misspelt
// parameter name does not leak its value either.
bool isSecretName(std::string_view name);

// The register's address with the password of its user part as the mask:
// "http://su:47@host:8088" and "su:47@host:8088" (curl takes an address
// without a scheme) show "su:***@host:8088". The password runs from the first
// ":" behind the scheme to the last "@", whatever it holds ("/", "#", "?",
// blanks, "@"): an address from the settings form carries no path, and taking
// too much for the password only hides more. Without a password the address
// stands as it is.
std::string shownAddress(std::string_view url);

// The value of a setting as a text may show it: the mask for a secret name
// (an empty value stays empty: it hides nothing), the address without its
// password for BasicURL (in any case), else the value.
std::string loggableValue(std::string_view name, std::string_view value);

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

// What every log entry goes through on its way to the file, whatever wrote it:
// the password of a URL written with its scheme ("http://admin:pass@host" shows
// "http://admin:***@host"), and a buyer's contacts in part (records/contacts.h).
// One who writes an address of the settings into a line passes it through
// shownAddress first: without a scheme, an address cannot be told from other
// text. Masking a masked text changes nothing.
std::string maskForLog(std::string_view text);
// The same, but nullopt when nothing in the text is masked (the text stands as
// it is); may throw where maskForLog gives the mask alone.
std::optional<std::string> maskedForLog(std::string_view text);
