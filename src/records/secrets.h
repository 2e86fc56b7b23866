// Secrets never reach the diagnostic log or a text the host shows: support must
// see that a password was set, never what it is. The passwords are the
// settings Password and bankPassword, and the one a register's address
// (BasicURL) may carry in its user part. Every text that could carry one goes
// through here; a buyer's contacts have a mask of their own (records/contacts.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velto {

// What the log shows in place of a secret.
inline constexpr std::string_view kSecretMask = "***";

// True for the name of the register's address (BasicURL), in any case.
bool isAddressName(std::string_view name);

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

}  // namespace velto
