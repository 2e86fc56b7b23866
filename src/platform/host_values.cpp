#include "platform/host_values.h"

#include <cstring>
#include <limits>
#include <memory>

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

void appendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out.push_back(static_cast<char>(value));
    } else if (value < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (value >> 6)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (value >> 12)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (value >> 18)));
        out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
    }
}

// Appends the UTF-8 form of `text`. A surrogate without its partner either stops
// the conversion (false) or, with `replace`, becomes U+FFFD.
bool appendWideAsUtf8(std::string& out, WideStringView text, bool replace) {
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto unit = static_cast<char32_t>(static_cast<std::uint16_t>(text[i]));
        if (!isHighSurrogate(unit) && !isLowSurrogate(unit)) {
            appendUtf8(out, unit);
            continue;
        }
        const auto next = i + 1 < text.size()
                              ? static_cast<char32_t>(static_cast<std::uint16_t>(text[i + 1]))
                              : char32_t{0};
        if (isHighSurrogate(unit) && isLowSurrogate(next)) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
            ++i;
            continue;
        }
        if (!replace) {
            return false;
        }
        appendUtf8(out, 0xFFFD);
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
    WideString out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto value = decodeUtf8(text, pos);
        if (!value) {
            return std::nullopt;
        }
        if (*value < 0x10000) {
            out.push_back(static_cast<WCHAR_T>(*value));
        } else {
            const char32_t offset = *value - 0x10000;
            out.push_back(static_cast<WCHAR_T>(0xD800 + (offset >> 10)));
            out.push_back(static_cast<WCHAR_T>(0xDC00 + (offset & 0x3FF)));
        }
    }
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
        if (!decodeUtf8(text, pos)) {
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

std::string toXmlDocumentText(std::string_view text) {
    // XML 1.0 allows tab, line feed, carriage return and everything from U+0020
    // on, except the surrogates (never decoded here) and U+FFFE, U+FFFF.
    const auto allowed = [](char32_t c) {
        return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c != 0xFFFE && c != 0xFFFF);
    };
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
    if (text == nullptr) {
        variant->vt = VTYPE_EMPTY;
        return;
    }
    variant->vt = VTYPE_PWSTR;
    const std::size_t length = hostTextLength(text);
    void* block = nullptr;
    const auto bytes = static_cast<unsigned long>((length + 1) * sizeof(WCHAR_T));
    if (allocateHostBlock(memory, &block, bytes)) {
        variant->pwstrVal = static_cast<WCHAR_T*>(block);
        copyToHostText(variant->pwstrVal, text, length + 1);
    } else {
        variant->pwstrVal = nullptr;
    }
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

// The argument's text up to its terminating zero, not up to wstrLen: that is how
// the host's own strings are delimited.
WideString argumentText(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    if (arg == nullptr || arg->wstrLen == 0 || arg->pwstrVal == nullptr) {
        return {};
    }
    WCHAR_T* buffer = nullptr;
    const std::size_t copied = copyFromHostText(&buffer, arg->pwstrVal, 0);
    const std::unique_ptr<WCHAR_T[]> owner(buffer);
    return WideString(buffer, copied - 1);
}

}  // namespace

std::string readTextArg(const tVariant* params, long count, long index) {
    return wideToUtf8(argumentText(params, count, index));
}

std::string readLoggedTextArg(const tVariant* params, long count, long index) {
    return wideToUtf8Replacing(argumentText(params, count, index));
}

std::optional<std::string> readDeviceIdArg(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    if (arg == nullptr || arg->vt != VTYPE_PWSTR || arg->pwstrVal == nullptr) {
        return std::nullopt;
    }
    WideStringView text(arg->pwstrVal, arg->wstrLen);
    text = text.substr(0, text.find(WCHAR_T{0}));
    return tryWideToUtf8(text);
}

bool readBoolArg(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    // The byte behind bVal, not bVal itself: a host that passes some other type
    // leaves a byte there that is no valid bool, and reading it as one is
    // undefined. Any nonzero byte is true, as for the host's own booleans.
    return arg != nullptr && arg->ui8Val != 0;
}

std::int32_t readIntArg(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    return arg == nullptr ? 0 : arg->lVal;
}

double readAmountArg(const tVariant* params, long count, long index) {
    const tVariant* arg = argument(params, count, index);
    if (arg == nullptr) {
        return 0.0;
    }
    switch (arg->vt) {
        case VTYPE_R8:
            return arg->dblVal;
        case VTYPE_R4:
            return arg->fltVal;
        case VTYPE_I1:
            return arg->i8Val;
        case VTYPE_I2:
            return arg->shortVal;
        case VTYPE_I4:
            return arg->lVal;
        case VTYPE_INT:
            return arg->intVal;
        case VTYPE_I8:
            return static_cast<double>(arg->llVal);
        case VTYPE_UI1:
            return arg->ui8Val;
        case VTYPE_UI2:
            return arg->ushortVal;
        case VTYPE_UI4:
            return arg->ulVal;
        case VTYPE_UINT:
            return arg->uintVal;
        case VTYPE_UI8:
            return static_cast<double>(arg->ullVal);
        case VTYPE_PSTR:
        case VTYPE_PWSTR:
        case VTYPE_BLOB:
        case VTYPE_INTERFACE:
            // The value is a pointer; its bits are no amount.
            return std::numeric_limits<double>::quiet_NaN();
        default:
            break;
    }
    // A host that leaves the type code unset: an integer leaves the upper half of
    // the union zero, so its bits read as a tiny double, and no real amount is
    // that small.
    const double value = arg->dblVal;
    if (value > -0.01 && value < 0.01) {
        return arg->lVal;
    }
    return value;
}

tVariant* outParam(tVariant* params, long count, long index) {
    if (params == nullptr || index < 0 || index >= count) {
        return nullptr;
    }
    return &params[index];
}
