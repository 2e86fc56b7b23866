/*
 * Turns the register's answers, JSON in one protocol and XML in the other, into a verdict with a
 * code, a message or a reason why the answer could not be understood. The JSON path parses the
 * body and looks at "result" and "message". The XML path first brings the bytes to UTF-8 and
 * replaces NULs, then parses within the size bound, and only then weighs "result", the error
 * description and "data" against each other. A verdict is assigned only where the answer supports
 * one; otherwise the reason carries the explanation. The remaining functions pass refusals and
 * unreadable answers on to the log and the call's last error.
 */
#include "formats/register_answer.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "platform/text.h"
#include "records/call.h"
#include "records/log.h"

namespace velto {

namespace {

using tinyxml2::XMLElement;

// What an answer without "result" reads as, in the texts of a failure.
constexpr std::int32_t kNoResult = -1;
// What of an unreadable "result" goes into the reason: enough to recognise it.
constexpr std::size_t kShownValueBytes = 64;

// The cut counts bytes and may fall inside a UTF-8 character, so toShownText runs after it, on the
// shortened text.
std::string shortened(std::string text) {
    if (text.size() > kShownValueBytes) {
        text.resize(kShownValueBytes);
        text += "...";
    }
    return toShownText(text);
}

// Strings, booleans and fractions are refused, even "0" and 0.0, so that only a true integer can
// count as success.
std::optional<std::int32_t> integerResult(const Json& value) {
    using Limits = std::numeric_limits<std::int32_t>;
    // The unsigned case must be asked first, because the library's is_number_integer is true for
    // unsigned numbers as well. Read as signed, 18446744073709551615 would turn into -1 and pass
    // the range check.
    if (value.is_number_unsigned()) {
        const auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(Limits::max())) {
            return static_cast<std::int32_t>(n);
        }
    } else if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n >= Limits::min() && n <= Limits::max()) {
            return static_cast<std::int32_t>(n);
        }
    }
    return std::nullopt;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The whole text, blanks around it aside, as a 32-bit decimal number.
std::optional<std::int32_t> wholeNumber(std::string_view text) {
    text = trimBlanks(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars accepts a minus by itself, so without this test "+-5" would read as -5.
        if (text.empty() || text.front() == '-') {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Unlike parseLeadingInt, this wants every character used: "12x" stops early and fails, and
    // 2147483648 fails as out of range.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Changes ASCII letters alone and does not ask the locale, which is enough for encoding names.
char lowered(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string loweredText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out.push_back(lowered(c));
    }
    return out;
}

// windows-1251 from 0x80 on (0x98 is unassigned).
constexpr std::array<char16_t, 128> kWindows1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

std::string fromWindows1251(std::string_view bytes) {
    WideString units;
    units.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Each byte becomes exactly one unit, so the reserved size fits. Bytes below 0x80 stay as
        // they are; 0xC0 takes table entry 0xC0 - 0x80 = 64.
        units.push_back(static_cast<WCHAR_T>(byte < 0x80 ? byte : kWindows1251[byte - 0x80]));
    }
    return wideToUtf8Replacing(units);
}

// Where the value of the declaration's encoding stands: [begin, end) of `body`.
// Nothing when there is no declaration or it names no encoding.
std::optional<std::pair<std::size_t, std::size_t>> declaredEncoding(std::string_view body) {
    std::size_t at = 0;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        at = 3;
    }
    if (body.substr(at, 5) != "<?xml") {
        return std::nullopt;
    }
    const std::size_t close = body.find("?>", at);
    // The view starts at 0 rather than at the declaration, so that positions found in it are
    // positions in body too, byte order mark included. It ends at "?>" so that the word "encoding"
    // further down in the document is not mistaken for the declaration's.
    const std::string_view declaration =
        body.substr(0, close == std::string_view::npos ? body.size() : close);
    std::size_t name = declaration.find("encoding", at);
    if (name == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t pos = name + 8;
    while (pos < declaration.size() && isBlank(declaration[pos])) {
        ++pos;
    }
    if (pos >= declaration.size() || declaration[pos] != '=') {
        return std::nullopt;
    }
    ++pos;
    while (pos < declaration.size() && isBlank(declaration[pos])) {
        ++pos;
    }
    if (pos >= declaration.size() || (declaration[pos] != '"' && declaration[pos] != '\'')) {
        return std::nullopt;
    }
    const char quote = declaration[pos];
    // The value ends at the same kind of quote that opened it. For <?xml version="1.0"
    // encoding="utf-8"?> the name is found at 20, its quote at 29, and the result is [30, 35).
    const std::size_t end = declaration.find(quote, pos + 1);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::make_pair(pos + 1, end);
}

bool isDigitOf(char c, bool hex) {
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// Whether the digits of a character reference name no character: 0, or beyond
// Unicode, where the parser's arithmetic wraps round (to 0 among others).
bool namesNoCharacter(std::string_view digits, bool hex) {
    // Leading zeros go first so that the digit count below measures the size of the number:
    // "00000065" is 65, not something too long.
    while (!digits.empty() && digits.front() == '0') {
        digits.remove_prefix(1);
    }
    if (digits.empty() || digits.size() > 7) {
        return true;  // 0, or beyond U+10FFFF already by the number of digits
    }
    // At most seven digits are left, and even FFFFFFF is 268435455, so the sum cannot overflow.
    // Decimal needs all seven, since U+10FFFF is 1114111.
    std::uint32_t value = 0;
    for (const char c : digits) {
        // The caller has let through digits of the right base only, so anything above '9' is a
        // hexadecimal letter, and setting bit 0x20 folds its case: 'A' and 'a' both give 10.
        const std::uint32_t digit = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                             : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
        value = value * (hex ? 16 : 10) + digit;
    }
    return value > 0x10FFFF;
}

// tinyxml2 keeps its texts as C strings, so a NUL of the answer would end the
// document (a raw one) or the text it stands in (a character reference): each
// has U+FFFD in its place, as the other control characters get on their way to
// the host. A reference is taken where the parser reads one ("&#" digits ";",
// "&#x" hexadecimal digits ";", in texts and attribute values), never inside a
// comment, a CDATA section, a declaration or a processing instruction.
std::string withoutNuls(std::string text) {
    // Raw NULs are dealt with before the early return, since a text without references may still
    // contain them.
    replaceNuls(text);
    if (text.find("&#") == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    // Copies unchanged from i through the end mark and moves i behind it. If the mark never comes,
    // the rest of the text is copied and the outer loop ends.
    const auto copyThrough = [&](std::string_view end) {
        const std::size_t found = text.find(end, i);
        const std::size_t stop = found == std::string::npos ? text.size() : found + end.size();
        out.append(text, i, stop - i);
        i = stop;
    };
    while (i < text.size()) {
        const std::string_view rest = std::string_view(text).substr(i);
        // Comments and CDATA sections also begin with "<!", so they must be tested before it.
        // Otherwise the first '>' inside a comment would end the copying, and a reference after it
        // would be rewritten.
        if (rest.substr(0, 4) == "<!--") {
            copyThrough("-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            copyThrough("]]>");
        } else if (rest.substr(0, 2) == "<?") {
            copyThrough("?>");
        } else if (rest.substr(0, 2) == "<!") {
            copyThrough(">");
        } else if (rest.substr(0, 2) == "&#") {
            const bool hex = rest.substr(2, 1) == "x";
            const std::size_t first = hex ? 3 : 2;
            std::size_t end = first;
            while (end < rest.size() && isDigitOf(rest[end], hex)) {
                ++end;
            }
            // For "&#0;" the digits end at 3, the reference is replaced and i moves on by 4. For
            // "&#65;" just "&#" is copied below, and the remaining characters follow one by one
            // through the last branch.
            if (end < rest.size() && rest[end] == ';' &&
                namesNoCharacter(rest.substr(first, end - first), hex)) {
                out.append("&#xFFFD;");
                i += end + 1;
            } else {
                out.append("&#");
                i += 2;
            }
        } else {
            out.push_back(text[i++]);
        }
    }
    return out;
}

// The document must not be null; readAnswer105 checks that before calling. An absent message,
// description or text gives an empty string, which the caller takes to mean that the register
// described no error.
std::string describedRefusal(const XMLElement* document) {
    const XMLElement* message = document->FirstChildElement("message");
    const XMLElement* description =
        message != nullptr ? message->FirstChildElement("resultDescription") : nullptr;
    const char* text = description != nullptr ? description->GetText() : nullptr;
    return text != nullptr ? toShownText(text) : std::string();
}

}  // namespace

std::string Answer12::refusalText() const {
    return "Код ошибки " + std::to_string(result) + " " + message;
}

// Where the function returns without assigning a verdict, the answer keeps its initial one and
// reason says why. A missing "result" in an otherwise good object is kept apart as NoResult with
// the code -1, while a "result" of the wrong type gets no verdict at all.
Answer12 readAnswer12(const std::string& body) {
    Answer12 answer;
    std::optional<Json> parsed = parseJSONAnswer(body, answer.reason);
    if (!parsed) {
        return answer;
    }
    answer.document = std::move(*parsed);
    const Json& document = answer.document;
    constexpr const char* kNoResultReason = "в ответе кассы нет кода результата (result)";
    if (!document.is_object()) {
        answer.reason = kNoResultReason;
        return answer;
    }
    // The message is optional, and one that is not a string is ignored rather than making the
    // answer unreadable. It is read for refusals and for a missing result, not for success.
    const auto readMessage = [&answer, &document] {
        const auto message = document.find("message");
        if (message != document.end() && message->is_string()) {
            answer.message = toShownText(message->get<std::string>());
        }
    };
    const auto result = document.find("result");
    if (result == document.end()) {
        answer.verdict = Verdict::NoResult;
        answer.result = kNoResult;
        answer.reason = kNoResultReason;
        readMessage();
        return answer;
    }
    const std::optional<std::int32_t> code = integerResult(*result);
    if (!code) {
        answer.reason = "код результата (result) в ответе кассы не целое число: " +
                        shortened(dumpJSON(*result, true));
        return answer;
    }
    answer.result = *code;
    if (*code == 0) {
        answer.verdict = Verdict::Done;
        return answer;
    }
    answer.verdict = Verdict::Refused;
    readMessage();
    return answer;
}

// The register's own words win; the code is shown only when there are none.
std::string Answer105::refusalText() const {
    return message.empty() ? "Код ошибки " + std::to_string(result.value_or(0)) : message;
}

void Answer105::reportRefusal(const Call& call) const {
    // A refusal known only from its description has no code, so just the text is set and no number
    // is made up for it.
    if (result) {
        setLastError(call, *result, refusalText());
    } else {
        setLastErrorText(call, refusalText());
    }
}

Answer105 readAnswer105(std::string_view body) {
    Answer105 answer;
    // answer.document points into this XML document. Holding it by unique_ptr keeps that pointer
    // good when the answer is moved, and it must not be used once the answer is gone.
    answer.xml = std::make_unique<tinyxml2::XMLDocument>();
    const std::optional<std::string> text = decodeXmlAnswer(body, answer.reason);
    if (!text) {
        return answer;
    }
    if (const XMLReading read = readXML(*answer.xml, *text, XMLSource::Register); !read.ok()) {
        answer.reason = read.pastBound ? read.description
                                       : "ответ кассы не разобран как XML: " + read.description;
        return answer;
    }
    // Set as soon as the XML is well formed, so an answer without a "document" element counts as
    // parsed but still carries a reason.
    answer.parsed = true;
    answer.document = answer.xml->FirstChildElement("document");
    if (answer.document == nullptr) {
        answer.reason = "ответ кассы не содержит документа (document)";
        return answer;
    }
    answer.message = describedRefusal(answer.document);
    const XMLElement* result = answer.document->FirstChildElement("result");
    const bool hasData = answer.document->FirstChildElement("data") != nullptr;
    if (result != nullptr) {
        const std::string resultText = elementText(result);
        if (const std::optional<std::int32_t> code = wholeNumber(resultText)) {
            answer.result = *code;
            answer.verdict = *code == 0 ? Verdict::Done : Verdict::Refused;
            return answer;
        }
        // With an unreadable code, a description and no data still amount to a refusal, though one
        // without a code. If there is no description, or data stands beside it, the answer could
        // mean either outcome and gets no verdict.
        if (answer.message.empty() || hasData) {
            answer.reason = "код результата (result) в ответе кассы не целое число: \"" +
                            shortened(resultText) + "\"";
            return answer;
        }
        answer.verdict = Verdict::Refused;
        return answer;
    }
    // Neither a code nor an error description means success, whether or not there is data.
    if (answer.message.empty()) {
        answer.verdict = Verdict::Done;
        return answer;
    }
    // Data speaks for success and a description for refusal. Without a code to decide between
    // them, the answer is reported as unclear instead of being guessed at.
    if (hasData) {
        answer.reason =
            "ответ кассы содержит и данные документа, и описание ошибки без кода "
            "результата (result)";
        return answer;
    }
    answer.verdict = Verdict::Refused;
    return answer;
}

std::optional<std::string> decodeXmlAnswer(std::string_view body, std::string& reason) {
    const auto encoding = declaredEncoding(body);
    if (!encoding) {
        // Registers that write windows-1251 do not always say so; UTF-8 says so
        // by being valid, which a Cyrillic text in windows-1251 hardly ever is.
        const bool utf8 = body.substr(0, 3) == "\xEF\xBB\xBF" || isValidUtf8(body);
        return withoutNuls(utf8 ? std::string(body) : fromWindows1251(body));
    }
    const auto [begin, end] = *encoding;
    const std::string name = loweredText(body.substr(begin, end - begin));
    // ASCII is a subset of UTF-8, so these bodies need no conversion. The declared name is taken
    // at its word; the bytes are not checked here.
    if (name == "utf-8" || name == "utf8" || name == "us-ascii" || name == "ascii") {
        return withoutNuls(std::string(body));
    }
    if (name == "windows-1251" || name == "cp1251" || name == "x-cp1251") {
        // The declaration is ASCII, the same in both encodings.
        std::string text(body.substr(0, begin));
        // The name is swapped so that the declaration agrees with the converted bytes. The second
        // part starts at end, which is the closing quote, so the quoting stays whole.
        text.append("UTF-8").append(fromWindows1251(body.substr(end)));
        return withoutNuls(std::move(text));
    }
    reason = "ответ кассы в кодировке, которую драйвер не читает: \"" +
             shortened(std::string(body.substr(begin, end - begin))) + "\"";
    return std::nullopt;
}

bool parseXmlAnswer(tinyxml2::XMLDocument& doc, std::string_view body) {
    std::string reason;
    const std::optional<std::string> text = decodeXmlAnswer(body, reason);
    if (!text) {
        writeLog(reason);
        // Emptied so that a caller who reuses doc does not find the previous answer in it after a
        // refusal.
        doc.Clear();
        return false;
    }
    return readXML(doc, *text, XMLSource::Register).ok();
}

// The result is false in every case, which lets a caller report and fail in one return statement.
// When acts is set, the remark is added after setLastError has stored the text.
bool reportUnreadableAnswer(const Call& call, std::string_view name, std::string_view reason,
                            bool acts) {
    std::string text(name);
    text.append(": ").append(reason);
    writeLog(text);
    setLastError(call, 3, text);
    if (acts) {
        addMayHaveActedRemark(call);
    }
    return false;
}

}  // namespace velto
