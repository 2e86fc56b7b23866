// Reading the host's argument variants and writing results back to it. The
// texts cross here, UTF-8 inside, UTF-16 for the host (platform/text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/native_api.h"
#include "platform/text.h"

namespace velto {

// Units before the terminating zero.
std::size_t hostTextLength(const WCHAR_T* text);
// count 0 means "up to and including the terminator". With target == nullptr a
// buffer of count units is allocated with new[]; the caller delete[]s it.
std::size_t copyFromHostText(WCHAR_T** target, const WCHAR_T* source, std::size_t count);
std::size_t copyToHostText(WCHAR_T* target, const WCHAR_T* source, std::size_t count);

// A block from the host's memory manager; false without a manager or when the
// host refuses. The one way into the host's allocator.
bool allocateHostBlock(IMemoryManager* memory, void** block, unsigned long bytes);

// Writes a text result: VTYPE_PWSTR with a block from the host's memory
// manager. A null text, no manager or a refused allocation leave VTYPE_EMPTY:
// a text variant without its text is one the host would read through a null
// pointer.
void putHostText(const WCHAR_T* text, tVariant* variant, IMemoryManager* memory);
// Convenience: UTF-8 result converted and handed over whole, a NUL in it as
// U+FFFD.
void putHostUtf8(std::string_view text, tVariant* variant, IMemoryManager* memory);
// For documents that carry text from outside (the register's answers): what is
// not UTF-8 reaches the host as U+FFFD instead of failing the call.
void putHostUtf8Replacing(std::string_view text, tVariant* variant, IMemoryManager* memory);
// An output document, through toXmlDocumentText.
void putHostDocument(std::string_view text, tVariant* variant, IMemoryManager* memory);
void putHostBool(tVariant* variant, bool value);
void putHostInt(tVariant* variant, std::int32_t value);

// The host's argument was missing, or of a type the parameter cannot take, or
// a text that is no text. Thrown by the argument readers below; the dispatcher
// turns it into last-error code 3 with the method's name in front, and the
// method answers false. Every driver method reads its arguments before it
// talks to the register, so nothing has been sent by then.
class ArgumentError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Argument readers. Each reads a variant only through the member its type code
// names: a number's unused bytes are whatever the host left there, and taking
// them for a text pointer would read anywhere. `name` names the parameter in
// the refusal ("параметр 3 (CheckPackage) ..."); the forms without it name the
// position only.
//
// A text: VTYPE_PWSTR (UTF-16, up to wstrLen units or the first zero unit,
// whichever comes first; never past wstrLen) or VTYPE_PSTR (UTF-8 bytes, the
// same way with strLen). A text that is not well-formed is refused.
std::string readTextArg(const tVariant* params, long count, long index, std::string_view name);
std::string readTextArg(const tVariant* params, long count, long index);
// A parameter that is only written to the log: never refuses. A text with what
// is not UTF-16 (or UTF-8) shown as U+FFFD; a number or a boolean as its value;
// anything else by its type code; a missing one as the empty text.
std::string readLoggedTextArg(const tVariant* params, long count, long index);
// A device id: the text of a VTYPE_PWSTR or VTYPE_PSTR argument, read as
// readTextArg reads it; nullopt for any other type or for a text that is not
// well-formed. It is only looked up, so it refuses nothing.
std::optional<std::string> readDeviceIdArg(const tVariant* params, long count, long index);
// VTYPE_BOOL only.
bool readBoolArg(const tVariant* params, long count, long index, std::string_view name);
bool readBoolArg(const tVariant* params, long count, long index);
// The integer types within 32 bits, and a real number (VTYPE_R8, VTYPE_R4) with
// a whole value within 32 bits.
std::int32_t readIntArg(const tVariant* params, long count, long index, std::string_view name);
std::int32_t readIntArg(const tVariant* params, long count, long index);
// Any integer type or real number, as a double; a real number as it came (NaN
// and the infinities included: the caller refuses what it cannot send).
double readAmountArg(const tVariant* params, long count, long index, std::string_view name);
double readAmountArg(const tVariant* params, long count, long index);

// What kind of value the host passed, for the one method whose action depends
// on it (SetParameter). Missing: the parameter is not there.
enum class ArgumentKind { Missing, Text, Boolean, Other };
ArgumentKind argumentKind(const tVariant* params, long count, long index);

// Output parameter i, or nullptr when the host passed fewer parameters.
tVariant* outParam(tVariant* params, long count, long index);

}  // namespace velto
