// Secrets never reach the diagnostic log: support must see that a password was
// set, never what it is. Every log line that could carry one goes through here.
#pragma once

#include <string>
#include <string_view>

// What the log shows in place of a secret.
inline constexpr std::string_view kSecretMask = "***";

// True for the names of settings whose values are secrets ("Password",
// "bankPassword"), compared without regard to ASCII case so that a misspelt
// parameter name does not leak its value either.
bool isSecretName(std::string_view name);

// The value as a log line may show it: the mask for a secret name, else the value.
std::string_view loggableValue(std::string_view name, std::string_view value);

// Masks the secret values inside a document text before it is logged:
// - JSON members named "bankPassword" (string values),
// - XML elements named "bankPassword" (their text),
// - XML elements whose Name attribute is a secret name: their Value attribute
//   (the connection-parameter documents of the host).
// Anything else is returned unchanged; text that is not a well-formed document
// is scanned all the same.
std::string maskSecrets(std::string_view text);
