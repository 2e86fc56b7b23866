// Reading the host's argument variants and writing results back to it.
//
// Inside the library every text is UTF-8; the host speaks UTF-16. The
// conversions live here and nowhere else.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/native_api.h"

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

// Units before the terminating zero.
std::size_t hostTextLength(const WCHAR_T* text);
// count 0 means "up to and including the terminator". With target == nullptr a
// buffer of count units is allocated with new[]; the caller delete[]s it.
std::size_t copyFromHostText(WCHAR_T** target, const WCHAR_T* source, std::size_t count);
std::size_t copyToHostText(WCHAR_T* target, const WCHAR_T* source, std::size_t count);

// A block from the host's memory manager; false without a manager or when the
// host refuses. The one way into the host's allocator.
bool allocateHostBlock(IMemoryManager* memory, void** block, unsigned long bytes);

// Writes a text result: null text -> VTYPE_EMPTY; otherwise VTYPE_PWSTR with a
// block from the host's memory manager (left without text when there is no
// manager or the allocation fails; wstrLen is set either way).
void putHostText(const WCHAR_T* text, tVariant* variant, IMemoryManager* memory);
// Convenience: UTF-8 result converted and handed over.
void putHostUtf8(std::string_view text, tVariant* variant, IMemoryManager* memory);
// For documents that carry text from outside (the register's answers): what is
// not UTF-8 reaches the host as U+FFFD instead of failing the call.
void putHostUtf8Replacing(std::string_view text, tVariant* variant, IMemoryManager* memory);
// An output document, through toXmlDocumentText.
void putHostDocument(std::string_view text, tVariant* variant, IMemoryManager* memory);
void putHostBool(tVariant* variant, bool value);
void putHostInt(tVariant* variant, std::int32_t value);

// Argument readers. They never test vt (the host's types are trusted as the
// standard defines them) but do check the index against the array length: a
// missing argument reads as empty text, false or 0.
std::string readTextArg(const tVariant* params, long count, long index);
// A text argument that is only written to the log: units that are not UTF-16
// become U+FFFD, so a call that must succeed never fails on what it only shows.
std::string readLoggedTextArg(const tVariant* params, long count, long index);
// A device id: the text of a VTYPE_PWSTR argument up to its terminating zero
// and never past its wstrLen; nullopt for any other type or for a text that is
// not UTF-16. It is only looked up, so it refuses nothing.
std::optional<std::string> readDeviceIdArg(const tVariant* params, long count, long index);
bool readBoolArg(const tVariant* params, long count, long index);
std::int32_t readIntArg(const tVariant* params, long count, long index);
// A number by its type code: the double of VTYPE_R8 (and R4), the integer of
// VTYPE_I4 and the other integer codes. NaN for a variant that carries a pointer
// (a text, a blob): the caller refuses it. Any other code (a host that sets
// none): dblVal, but a value strictly between -0.01 and 0.01 is taken from lVal,
// so that an integer and a double both read right.
double readAmountArg(const tVariant* params, long count, long index);
// Output parameter i, or nullptr when the host passed fewer parameters.
tVariant* outParam(tVariant* params, long count, long index);
