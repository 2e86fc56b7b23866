#include "platform/host_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

bool isHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Decodes one code point starting at text[pos] and advances pos past it.
// Overlong forms, encoded surrogates, values above U+10FFFF, stray continuation
// bytes and cut sequences are all refused: whatever reaches the host or the
// register must be text that every other UTF-8 reader accepts too.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
        smallest = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - pos < length) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!isContinuation(byte)) {
            return std::nullopt;
        }
        value = (value << 6) | (byte & 0x3F);
    }
    if (value < smallest || value > kMaxCodePoint || isHighSurrogate(value) ||
        isLowSurrogate(value)) {
        return std::nullopt;
    }
    pos += length;
    return value;
}

// Writes the UTF-8 form of `value` at `to` (room for four bytes); returns the
// end of what it wrote.
char* putUtf8(char* to, char32_t value) {
    const auto put = [&to](char32_t byte) { *to++ = static_cast<char>(byte); };
    if (value < 0x80) {
        put(value);
        return to;
    }
    if (value < 0x800) {
        put(0xC0 | (value >> 6));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
    }
    put(0x80 | (value & 0x3F));
    return to;
}

void appendUtf8(std::string& out, char32_t value) {
    char bytes[4];
    out.append(bytes, static_cast<std::size_t>(putUtf8(bytes, value) - bytes));
}

// Whether the eight bytes at `from` are all ASCII.
bool eightAscii(const char* from) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, from, 8);
    return (eight & 0x8080808080808080ULL) == 0;
}

// Whether the eight units at `from` are all ASCII.
bool eightAsciiUnits(const WCHAR_T* from) {
    static_assert(sizeof(WCHAR_T) == 2);
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::memcpy(&low, from, 8);
    std::memcpy(&high, from + 4, 8);
    return ((low | high) & 0xFF80FF80FF80FF80ULL) == 0;
}

// Appends the UTF-8 form of `text`. A surrogate without its partner either stops
// the conversion (false) or, with `replace`, becomes U+FFFD. Runs of ASCII, most
// of the host's documents, go eight units at a time.
bool appendWideAsUtf8(std::string& out, WideStringView text, bool replace) {
    const std::size_t size = text.size();
    out.reserve(out.size() + size);
    std::size_t i = 0;
    while (i < size) {
        if (size - i >= 8 && eightAsciiUnits(text.data() + i)) {
            for (std::size_t k = 0; k < 8; ++k) {
                out.push_back(static_cast<char>(text[i + k]));
            }
            i += 8;
            continue;
        }
        char32_t value = static_cast<std::uint16_t>(text[i++]);
        if (value < 0x80) {
            out.push_back(static_cast<char>(value));
            continue;
        }
        if (isHighSurrogate(value) || isLowSurrogate(value)) {
            const char32_t next = i < size ? static_cast<std::uint16_t>(text[i]) : char32_t{0};
            if (isHighSurrogate(value) && isLowSurrogate(next)) {
                value = 0x10000 + ((value - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            } else if (replace) {
                value = 0xFFFD;
            } else {
                return false;
            }
        }
        appendUtf8(out, value);
    }
    return true;
}

const tVariant* argument(const tVariant* params, long count, long index) {
    if (params == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return &params[index];
}

}  // namespace

std::optional<WideString> tryUtf8ToWide(std::string_view text) {
    // Never more units than bytes: the room is made once and the units written
    // in place.
    WideString out(text.size(), WCHAR_T{0});
    WCHAR_T* to = out.data();
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Runs of ASCII, eight bytes at a time.
        while (text.size() - pos >= 8 && eightAscii(text.data() + pos)) {
            for (std::size_t k = 0; k < 8; ++k) {
                to[k] = static_cast<WCHAR_T>(text[pos + k]);
            }
            to += 8;
            pos += 8;
        }
        if (pos == text.size()) {
            break;
        }
        const auto value = decodeUtf8(text, pos);
        if (!value) {
            return std::nullopt;
        }
        if (*value < 0x10000) {
            *to++ = static_cast<WCHAR_T>(*value);
        } else {
            const char32_t offset = *value - 0x10000;
            *to++ = static_cast<WCHAR_T>(0xD800 + (offset >> 10));
            *to++ = static_cast<WCHAR_T>(0xDC00 + (offset & 0x3FF));
        }
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

std::optional<std::string> tryWideToUtf8(WideStringView text) {
    std::string out;
    if (!appendWideAsUtf8(out, text, false)) {
        return std::nullopt;
    }
    return out;
}

std::string wideToUtf8Replacing(WideStringView text) {
    std::string out;
    appendWideAsUtf8(out, text, true);
    return out;
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text.size() - pos >= 8 && eightAscii(text.data() + pos)) {
            pos += 8;
        } else if (!decodeUtf8(text, pos)) {
            return false;
        }
    }
    return true;
}

WideString utf8ToWide(std::string_view text) {
    auto wide = tryUtf8ToWide(text);
    if (!wide) {
        throw TextConversionError("текст не в кодировке UTF-8");
    }
    return std::move(*wide);
}

std::string wideToUtf8(WideStringView text) {
    auto utf8 = tryWideToUtf8(text);
    if (!utf8) {
        throw TextConversionError("текст не в кодировке UTF-16");
    }
    return std::move(*utf8);
}

std::string toValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        if (decodeUtf8(text, pos)) {
            out.append(text.substr(start, pos - start));
        } else {
            appendUtf8(out, 0xFFFD);
            ++pos;
        }
    }
    return out;
}

namespace {

// `text` with every character `allowed` refuses, and every byte that is not
// part of well-formed UTF-8, as U+FFFD.
template <typename Allowed>
std::string replacingCharacters(std::string_view text, Allowed allowed) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t start = pos;
        const std::optional<char32_t> c = decodeUtf8(text, pos);
        if (c && allowed(*c)) {
            out.append(text.substr(start, pos - start));
        } else {
            appendUtf8(out, 0xFFFD);
            if (!c) {
                ++pos;
            }
        }
    }
    return out;
}

// XML 1.0 allows tab, line feed, carriage return and everything from U+0020
// on, except the surrogates (never decoded here) and U+FFFE, U+FFFF.
bool allowedInXml(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
}

}  // namespace

std::string toXmlDocumentText(std::string_view text) {
    return replacingCharacters(text, allowedInXml);
}

std::string toShownText(std::string_view text) {
    return replacingCharacters(
        text, [](char32_t c) { return allowedInXml(c) && (c < 0x7F || c > 0x9F); });
}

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
    return memory != nullptr && memory->AllocMemory(block, bytes) && *block != nullptr;
}

void putHostText(const WCHAR_T* text, tVariant* variant, IMemoryManager* memory) {
    if (variant == nullptr) {
        return;
    }
    variant->vt = VTYPE_EMPTY;
    variant->pwstrVal = nullptr;
    variant->wstrLen = 0;
    if (text == nullptr) {
        return;
    }
    const std::size_t length = hostTextLength(text);
    void* block = nullptr;
    const auto bytes = static_cast<unsigned long>((length + 1) * sizeof(WCHAR_T));
    if (!allocateHostBlock(memory, &block, bytes)) {
        return;
    }
    variant->vt = VTYPE_PWSTR;
    variant->pwstrVal = static_cast<WCHAR_T*>(block);
    copyToHostText(variant->pwstrVal, text, length + 1);
    variant->wstrLen = static_cast<std::uint32_t>(length);
}

void putHostUtf8(std::string_view text, tVariant* variant, IMemoryManager* memory) {
    const WideString wide = utf8ToWide(text);
    putHostText(wide.c_str(), variant, memory);
}

void putHostUtf8Replacing(std::string_view text, tVariant* variant, IMemoryManager* memory) {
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
            fits =
                arg.ullVal <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            return fits ? static_cast<std::int64_t>(arg.ullVal) : 0;
        default:
            fits = false;
            return 0;
    }
}

double realOf(const tVariant& arg) {
    return arg.vt == VTYPE_R4 ? static_cast<double>(arg.fltVal) : arg.dblVal;
}

// A number for a message, the same whatever the process locale.
std::string shownNumber(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return error == std::errc{} ? std::string(buffer, end) : std::string("?");
}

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
    if (arg == nullptr) {
        throw ArgumentError(parameterLabel(index, name) + " не передан");
    }
    return *arg;
}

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
    const WCHAR_T* end = std::find(arg.pwstrVal, arg.pwstrVal + arg.wstrLen, WCHAR_T{0});
    return WideStringView(arg.pwstrVal, static_cast<std::size_t>(end - arg.pwstrVal));
}

// The bytes of a narrow text, the same way with strLen.
std::string_view narrowBytes(const tVariant& arg) {
    if (arg.pstrVal == nullptr) {
        return {};
    }
    std::size_t length = 0;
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
    const auto outOfRange = [&](const std::string& value) {
        return ArgumentError(parameterLabel(index, name) +
                             " должен быть целым числом от -2147483648 до 2147483647, а передано " +
                             value);
    };
    if (isRealType(arg.vt)) {
        const double value = realOf(arg);
        if (!std::isfinite(value) || value != std::trunc(value)) {
            throw ArgumentError(parameterLabel(index, name) +
                                " должен быть целым числом, а передано вещественное число " +
                                shownNumber(value));
        }
        if (value < kIntMin || value > kIntMax) {
            throw outOfRange(shownNumber(value));
        }
        return static_cast<std::int32_t>(value);
    }
    bool fits = false;
    const std::int64_t value = integerOf(arg, fits);
    if (!isIntegerType(arg.vt)) {
        refuseType(arg, index, name, "целым числом");
    }
    if (!fits || value < kIntMin || value > kIntMax) {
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
    if (arg.vt == VTYPE_UI8) {
        return static_cast<double>(arg.ullVal);
    }
    bool fits = false;
    const std::int64_t value = integerOf(arg, fits);
    if (!fits) {
        refuseType(arg, index, name, "числом");
    }
    return static_cast<double>(value);
}

double readAmountArg(const tVariant* params, long count, long index) {
    return readAmountArg(params, count, index, {});
}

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

tVariant* outParam(tVariant* params, long count, long index) {
    if (params == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return &params[index];
}
