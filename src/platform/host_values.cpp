/*
 * Moves values between the host's variants and the driver's own types, in both directions.
 * Incoming arguments are located by a bounds check, dispatched on their type code and read through
 * the matching union member; the strict readers throw ArgumentError, while the logging and device
 * id readers fall back to a substitute. Outgoing texts are converted to UTF-16 and copied into a
 * block from the host's memory manager, and the variant gets its text type only once that block is
 * filled. The integer and real helpers are shared by several readers, so a new type code has to be
 * added to all of them together.
 */
#include "platform/host_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

namespace velto {

namespace {

// The one bounds check behind all the readers. The index is zero-based, so with count 2 the index
// 2 already gives nullptr. The result points into the host's own array and is valid only as long
// as that array is.
const tVariant* argument(const tVariant* params, long count, long index) {
    if (params == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return &params[index];
}

}  // namespace

// A null text counts as length 0. Any other must end in a zero unit, since nothing else stops the
// loop.
std::size_t hostTextLength(const WCHAR_T* text) {
    if (text == nullptr) {
        return 0;
    }
    std::size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return length;
}

// Returns the number of units copied, terminator included when count is 0: "ab" gives 3. A buffer
// passed in through target must already hold that many units, because its size is not known here.
std::size_t copyFromHostText(WCHAR_T** target, const WCHAR_T* source, std::size_t count) {
    if (target == nullptr || source == nullptr) {
        return 0;
    }
    if (count == 0) {
        count = hostTextLength(source) + 1;
    }
    if (*target == nullptr) {
        *target = new WCHAR_T[count];
    }
    std::memset(*target, 0, count * sizeof(WCHAR_T));
    for (std::size_t i = 0; i < count; ++i) {
        (*target)[i] = source[i];
    }
    return count;
}

// Never allocates: target must have room for the copied units. An explicit count copies exactly
// that many, so the result is terminated only if the zero lies among them.
std::size_t copyToHostText(WCHAR_T* target, const WCHAR_T* source, std::size_t count) {
    if (target == nullptr || source == nullptr) {
        return 0;
    }
    if (count == 0) {
        count = hostTextLength(source) + 1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        target[i] = source[i];
    }
    return count;
}

VELTO_CALLS_HOST bool allocateHostBlock(IMemoryManager* memory, void** block, unsigned long bytes) {
    *block = nullptr;
    // A manager that reports success but leaves the block null is treated as a refusal, so true
    // means there is a block to write to.
    return memory != nullptr && memory->AllocMemory(block, bytes) && *block != nullptr;
}

namespace {

// The units whole as a text result. The host reads a text up to its first zero
// unit, so a NUL among them goes as U+FFFD: it cuts nothing off.
void leaveEmpty(tVariant* variant) {
    // Pointer and length are cleared along with the type, so a variant that is used again keeps no
    // trace of its earlier value. A block it pointed to is not released here.
    variant->vt = VTYPE_EMPTY;
    variant->pwstrVal = nullptr;
    variant->wstrLen = 0;
}

void putHostUnits(WideStringView text, tVariant* variant, IMemoryManager* memory) {
    if (variant == nullptr) {
        return;
    }
    // Emptied before the allocation, so the early return below leaves VTYPE_EMPTY and not whatever
    // the host had in the variant.
    leaveEmpty(variant);
    void* block = nullptr;
    // One unit more than the text, for the terminating zero. A two-unit text takes three units,
    // while wstrLen below is 2 because it leaves the terminator out.
    const auto bytes = static_cast<unsigned long>((text.size() + 1) * sizeof(WCHAR_T));
    if (!allocateHostBlock(memory, &block, bytes)) {
        return;
    }
    auto* units = static_cast<WCHAR_T*>(block);
    for (std::size_t i = 0; i < text.size(); ++i) {
        units[i] = text[i] == 0 ? static_cast<WCHAR_T>(0xFFFD) : text[i];
    }
    units[text.size()] = 0;
    // The type is set after the units are in place. From here the block goes with the variant, and
    // nothing in the driver's code here frees it.
    variant->vt = VTYPE_PWSTR;
    variant->pwstrVal = units;
    variant->wstrLen = static_cast<std::uint32_t>(text.size());
}

}  // namespace

void putHostText(const WCHAR_T* text, tVariant* variant, IMemoryManager* memory) {
    // Null and empty differ for the host: null leaves VTYPE_EMPTY, while an empty text becomes a
    // VTYPE_PWSTR of length 0 with a block holding just the terminator.
    if (text == nullptr) {
        if (variant != nullptr) {
            leaveEmpty(variant);
        }
        return;
    }
    putHostUnits(WideStringView(text, hostTextLength(text)), variant, memory);
}

void putHostUtf8(std::string_view text, tVariant* variant, IMemoryManager* memory) {
    putHostUnits(utf8ToWide(text), variant, memory);
}

void putHostUtf8Replacing(std::string_view text, tVariant* variant, IMemoryManager* memory) {
    // The repair has to come before the conversion to UTF-16, which then receives only well-formed
    // bytes.
    putHostUtf8(toValidUtf8(text), variant, memory);
}

void putHostDocument(std::string_view text, tVariant* variant, IMemoryManager* memory) {
    putHostUtf8(toXmlDocumentText(text), variant, memory);
}

void putHostBool(tVariant* variant, bool value) {
    if (variant == nullptr) {
        return;
    }
    variant->vt = VTYPE_BOOL;
    variant->bVal = value;
}

void putHostInt(tVariant* variant, std::int32_t value) {
    if (variant == nullptr) {
        return;
    }
    variant->vt = VTYPE_I4;
    variant->lVal = value;
}

namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// Must list the same types as the cases of integerOf: readIntArg uses this test to tell a wrong
// type from a value that is too large.
bool isIntegerType(TYPEVAR vt) {
    switch (vt) {
        case VTYPE_I1:
        case VTYPE_I2:
        case VTYPE_I4:
        case VTYPE_INT:
        case VTYPE_I8:
        case VTYPE_UI1:
        case VTYPE_UI2:
        case VTYPE_UI4:
        case VTYPE_UINT:
        case VTYPE_UI8:
            return true;
        default:
            return false;
    }
}

bool isRealType(TYPEVAR vt) {
    return vt == VTYPE_R8 || vt == VTYPE_R4;
}

bool isTextType(TYPEVAR vt) {
    return vt == VTYPE_PWSTR || vt == VTYPE_PSTR;
}

// The integer of an integer variant, each type through its own member.
std::int64_t integerOf(const tVariant& arg, bool& fits) {
    // False has two meanings on return: an unsigned 64-bit value above the signed maximum, or a
    // type that is no integer. Callers tell them apart by the type code, and the returned 0 is
    // then no value.
    fits = true;
    switch (arg.vt) {
        case VTYPE_I1:
            return arg.i8Val;
        case VTYPE_I2:
            return arg.shortVal;
        case VTYPE_I4:
            return arg.lVal;
        case VTYPE_INT:
            return arg.intVal;
        case VTYPE_I8:
            return arg.llVal;
        case VTYPE_UI1:
            return arg.ui8Val;
        case VTYPE_UI2:
            return arg.ushortVal;
        case VTYPE_UI4:
            return arg.ulVal;
        case VTYPE_UINT:
            return arg.uintVal;
        case VTYPE_UI8:
            // 9223372036854775807 still fits; 9223372036854775808 does not and would turn negative
            // if it were simply cast.
            fits =
                arg.ullVal <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return fits ? static_cast<std::int64_t>(arg.ullVal) : 0;
        default:
            fits = false;
            return 0;
    }
}

// Every type but VTYPE_R4 is read through dblVal, so call this only after isRealType has said yes.
double realOf(const tVariant& arg) {
    return arg.vt == VTYPE_R4 ? static_cast<double>(arg.fltVal) : arg.dblVal;
}

// A number for a message, the same whatever the process locale.
std::string shownNumber(double value) {
    char buffer[64];
    // This form of to_chars writes the shortest text that reads back as the same double, such as
    // 1.5, well within 64 characters. It adds no terminator, hence the string built from the end
    // pointer.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

// The wording completes the refusal after "а передано". Integer and real types are named by group
// first, so the switch handles just the rest and shows an unknown type by its code.
std::string typeName(TYPEVAR vt) {
    if (isIntegerType(vt)) {
        return "целое число";
    }
    if (isRealType(vt)) {
        return "вещественное число";
    }
    switch (vt) {
        case VTYPE_EMPTY:
            return "пустое значение";
        case VTYPE_NULL:
            return "значение NULL";
        case VTYPE_BOOL:
            return "булево значение";
        case VTYPE_PWSTR:
        case VTYPE_PSTR:
            return "текст";
        case VTYPE_DATE:
        case VTYPE_TM:
            return "дата";
        default:
            return "значение с кодом типа " + std::to_string(vt);
    }
}

std::string parameterLabel(long index, std::string_view name) {
    // Positions are shown from 1, so index 0 becomes "параметр 1".
    std::string label = "параметр " + std::to_string(index + 1);
    if (!name.empty()) {
        label.append(" (").append(name).append(")");
    }
    return label;
}

// The argument, or the refusal of a missing one.
const tVariant& presentArgument(const tVariant* params, long count, long index,
                                std::string_view name) {
    const tVariant* arg = argument(params, count, index);
    // Only a position outside the array counts as missing. A VTYPE_EMPTY value is present and is
    // left to the caller's type check.
    if (arg == nullptr) {
        throw ArgumentError(parameterLabel(index, name) + " не передан");
    }
    return *arg;
}

// Being noreturn lets readTextArg end with this call and no return statement after it.
[[noreturn]] void refuseType(const tVariant& arg, long index, std::string_view name,
                             std::string_view wanted) {
    throw ArgumentError(parameterLabel(index, name) + " должен быть " + std::string(wanted) +
                        ", а передано " + typeName(arg.vt));
}

// The units of a wide text: at most wstrLen, and none from the first zero on.
WideStringView wideUnits(const tVariant& arg) {
    if (arg.pwstrVal == nullptr) {
        return {};
    }
    // When no zero is found the search ends at wstrLen, so an unterminated text is taken whole.
    // With wstrLen 5 and a zero at position 2 the result has 2 units.
    const WCHAR_T* end = std::find(arg.pwstrVal, arg.pwstrVal + arg.wstrLen, WCHAR_T{0});
    return WideStringView(arg.pwstrVal, static_cast<std::size_t>(end - arg.pwstrVal));
}

// The bytes of a narrow text, the same way with strLen.
std::string_view narrowBytes(const tVariant& arg) {
    if (arg.pstrVal == nullptr) {
        return {};
    }
    std::size_t length = 0;
    // The length is tested before the byte is read, so the byte at strLen is never touched.
    while (length < arg.strLen && arg.pstrVal[length] != '\0') {
        ++length;
    }
    return std::string_view(arg.pstrVal, length);
}

}  // namespace

std::string readTextArg(const tVariant* params, long count, long index, std::string_view name) {
    const tVariant& arg = presentArgument(params, count, index, name);
    if (arg.vt == VTYPE_PWSTR) {
        std::optional<std::string> text = tryWideToUtf8(wideUnits(arg));
        // An unpaired surrogate gives no result here, and the text is refused instead of being
        // sent on altered.
        if (!text) {
            throw ArgumentError(parameterLabel(index, name) +
                                ": текст не в кодировке UTF-16 (половина суррогатной пары)");
        }
        return std::move(*text);
    }
    if (arg.vt == VTYPE_PSTR) {
        const std::string_view bytes = narrowBytes(arg);
        if (!isValidUtf8(bytes)) {
            throw ArgumentError(parameterLabel(index, name) + ": текст не в кодировке UTF-8");
        }
        return std::string(bytes);
    }
    refuseType(arg, index, name, "текстом");
}

std::string readTextArg(const tVariant* params, long count, long index) {
    return readTextArg(params, count, index, {});
}

std::string readLoggedTextArg(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    // An empty value is logged like a missing one, as an empty text. VTYPE_NULL goes through to
    // the end and shows up as "<значение NULL>".
    if (arg == nullptr || arg->vt == VTYPE_EMPTY) {
        return {};
    }
    if (arg->vt == VTYPE_PWSTR) {
        return wideToUtf8Replacing(wideUnits(*arg));
    }
    if (arg->vt == VTYPE_PSTR) {
        return toValidUtf8(narrowBytes(*arg));
    }
    if (arg->vt == VTYPE_BOOL) {
        return arg->ui8Val != 0 ? "true" : "false";
    }
    if (isRealType(arg->vt)) {
        return shownNumber(realOf(*arg));
    }
    bool fits = false;
    const std::int64_t value = integerOf(*arg, fits);
    if (fits) {
        return std::to_string(value);
    }
    // Only values above the signed 64-bit maximum get here with this type; they are printed from
    // the unsigned member.
    if (arg->vt == VTYPE_UI8) {
        return std::to_string(arg->ullVal);
    }
    return "<" + typeName(arg->vt) + ">";
}

bool readBoolArg(const tVariant* params, long count, long index, std::string_view name) {
    const tVariant& arg = presentArgument(params, count, index, name);
    if (arg.vt != VTYPE_BOOL) {
        refuseType(arg, index, name, "булевым значением");
    }
    // The byte behind bVal, not bVal itself: a host may leave some byte other
    // than 0 or 1 there, and reading that as a bool is undefined. Any nonzero
    // byte is true, as for the host's own booleans.
    return arg.ui8Val != 0;
}

std::optional<std::string> readDeviceIdArg(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    // The type is checked first, so the exception caught below can only come from a text that is
    // not well-formed.
    if (arg == nullptr || (arg->vt != VTYPE_PWSTR && arg->vt != VTYPE_PSTR)) {
        return std::nullopt;
    }
    try {
        return readTextArg(params, count, index);
    } catch (const ArgumentError&) {
        return std::nullopt;
    }
}

bool readBoolArg(const tVariant* params, long count, long index) {
    return readBoolArg(params, count, index, {});
}

std::int32_t readIntArg(const tVariant* params, long count, long index, std::string_view name) {
    const tVariant& arg = presentArgument(params, count, index, name);
    // Builds the error without throwing it; both range checks below throw what it returns.
    const auto outOfRange = [&](const std::string& value) {
        return ArgumentError(parameterLabel(index, name) +
                             " должен быть целым числом от -2147483648 до 2147483647, а передано " +
                             value);
    };
    if (isRealType(arg.vt)) {
        const double value = realOf(arg);
        // NaN and the infinities are refused along with fractions: 3.0 passes as 3, 3.5 does not.
        if (!std::isfinite(value) || value != std::trunc(value)) {
            throw ArgumentError(parameterLabel(index, name) +
                                " должен быть целым числом, а передано вещественное число " +
                                shownNumber(value));
        }
        // Both limits are exact as doubles, so 2147483647.0 passes and 2147483648.0 is refused.
        // The check must precede the cast, as converting an out-of-range double to an integer is
        // undefined.
        if (value < kIntMin || value > kIntMax) {
            throw outOfRange(shownNumber(value));
        }
        return static_cast<std::int32_t>(value);
    }
    bool fits = false;
    const std::int64_t value = integerOf(arg, fits);
    // For a type that is no integer, integerOf has only returned its placeholder 0; this refusal
    // keeps it from being taken for a value.
    if (!isIntegerType(arg.vt)) {
        refuseType(arg, index, name, "целым числом");
    }
    if (!fits || value < kIntMin || value > kIntMax) {
        // With the type already checked, a value that does not fit can only be VTYPE_UI8, which
        // makes ullVal the right member to show.
        throw outOfRange(fits ? std::to_string(value) : std::to_string(arg.ullVal));
    }
    return static_cast<std::int32_t>(value);
}

std::int32_t readIntArg(const tVariant* params, long count, long index) {
    return readIntArg(params, count, index, {});
}

double readAmountArg(const tVariant* params, long count, long index, std::string_view name) {
    const tVariant& arg = presentArgument(params, count, index, name);
    if (isRealType(arg.vt)) {
        return realOf(arg);
    }
    // Handled ahead of integerOf, which rejects the upper half of the unsigned range although a
    // double can hold it approximately.
    if (arg.vt == VTYPE_UI8) {
        return static_cast<double>(arg.ullVal);
    }
    bool fits = false;
    const std::int64_t value = integerOf(arg, fits);
    // With VTYPE_UI8 already dealt with, this can only mean that the type is not a number.
    if (!fits) {
        refuseType(arg, index, name, "числом");
    }
    // Whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return static_cast<double>(value);
}

double readAmountArg(const tVariant* params, long count, long index) {
    return readAmountArg(params, count, index, {});
}

// Refuses nothing. Missing means a position outside the array; a VTYPE_EMPTY or VTYPE_NULL value
// there is Other, as are numbers and dates.
ArgumentKind argumentKind(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    if (arg == nullptr) {
        return ArgumentKind::Missing;
    }
    if (isTextType(arg->vt)) {
        return ArgumentKind::Text;
    }
    return arg->vt == VTYPE_BOOL ? ArgumentKind::Boolean : ArgumentKind::Other;
}

// The writable counterpart of argument(). Its nullptr can go straight to the putHost functions
// above, which then write nothing, so a host that passes fewer parameters just does not get that
// result.
tVariant* outParam(tVariant* params, long count, long index) {
    if (params == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return &params[index];
}

}  // namespace velto
