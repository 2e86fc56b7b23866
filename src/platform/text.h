// The library's texts: UTF-8 inside, UTF-16 towards the host, and the repairs
// that make a text from outside fit to show or to stand in a document. The
// conversions live here and nowhere else.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/native_api.h"

namespace velto {

// Library-owned 16-bit text, unit-compatible with the host's WCHAR_T.
using WideString = std::basic_string<WCHAR_T>;
using WideStringView = std::basic_string_view<WCHAR_T>;

// Thrown by utf8ToWide / wideToUtf8 on malformed input. The dispatcher catches it
// (like every other exception) and turns it into a last-error record.
class TextConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Conversions following UTF-8 / UTF-16 (surrogate pairs above U+FFFF).
// The try* forms return nullopt on malformed input; the plain forms throw
// TextConversionError.
std::optional<WideString> tryUtf8ToWide(std::string_view text);
std::optional<std::string> tryWideToUtf8(WideStringView text);
WideString utf8ToWide(std::string_view text);
std::string wideToUtf8(WideStringView text);
// The text with every unit that is not part of well-formed UTF-16 (a surrogate
// without its partner) replaced by U+FFFD: for texts that are only shown, never
// acted upon.
std::string wideToUtf8Replacing(WideStringView text);
bool isValidUtf8(std::string_view text);
// The UTF-8 form of a code point; one that is no character (a surrogate, or
// beyond U+10FFFF) as U+FFFD.
void appendUtf8(std::string& out, char32_t value);
// The text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by U+FFFD: for texts that come from outside (an answer's error
// description) and must still reach the host whole.
std::string toValidUtf8(std::string_view text);
// An XML document as every strict XML reader takes it: what toValidUtf8
// replaces, and each character that XML does not allow in a document (the
// control characters but tab and the line breaks, U+FFFE, U+FFFF), becomes
// U+FFFD. For output documents that carry texts from outside: the register's
// answer, or a character reference of the host's own document.
std::string toXmlDocumentText(std::string_view text);
// A text from outside that the host shows as it is (a refusal in the register's
// words, in the last error): what toXmlDocumentText replaces, and DEL and the
// C1 controls too, becomes U+FFFD; tab and the line breaks stay.
std::string toShownText(std::string_view text);
// Every NUL of the text as U+FFFD: a text from outside that goes on in C
// strings (the parsers' texts, the output documents) would end at one.
void replaceNuls(std::string& text);

}  // namespace velto
