#include "harness.h"

#include <tinyxml2.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <system_error>

#include "component/dispatcher.h"
#include "component/method_table.h"
#include "platform/host_values.h"
#include "records/last_error.h"
#include "records/log.h"
#include "records/session.h"
#include "records/settings.h"
#include "transport/http.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace velto;

namespace fuzz {

namespace {

// ---- The host's memory manager: every block it hands out, until it is freed.
class HostMemory final : public IMemoryManager {
  public:
    HostMemory() = default;
    HostMemory(const HostMemory&) = delete;
    HostMemory& operator=(const HostMemory&) = delete;
#if defined(_WIN32)
    ~HostMemory() {
#else
    ~HostMemory() override {
#endif
        for (const auto& [block, bytes] : blocks_) {
            std::free(block);
        }
    }
#if defined(_WIN32)
    // How the platform's own objects die; the driver never calls it on ours.
    void* msvcDeletingDestructor(unsigned int) override {
        return this;
    }
#endif

    bool ADDIN_API AllocMemory(void** block, unsigned long bytes) override {
        *block = std::malloc(bytes == 0 ? 1 : bytes);
        if (*block == nullptr) {
            return false;
        }
        blocks_[*block] = bytes;
        return true;
    }

    void ADDIN_API FreeMemory(void** block) override {
        if (block == nullptr || *block == nullptr) {
            return;
        }
        const auto found = blocks_.find(*block);
        check(found != blocks_.end(), "FreeMemory of a block the host never handed out");
        blocks_.erase(found);
        std::free(*block);
        *block = nullptr;
    }

    // Bytes of the block that starts at `data`; 0 when the host never handed it out.
    unsigned long blockBytes(const void* data) const {
        const auto found = blocks_.find(const_cast<void*>(data));
        return found != blocks_.end() ? found->second : 0;
    }
    std::size_t liveBlocks() const {
        return blocks_.size();
    }

  private:
    std::map<void*, unsigned long> blocks_;
};

bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

std::string shown(const WCHAR_T* units, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < 200; ++i) {
        const auto unit = static_cast<unsigned>(units[i]);
        if (unit >= 0x20 && unit < 0x7F) {
            text.push_back(static_cast<char>(unit));
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", unit);
            text += escaped;
        }
    }
    return text;
}

// A character XML 1.0 allows in a document.
bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// An output document (a text that starts with the XML declaration) must be one
// that the host's strict XML reader takes: well-formed, and only characters
// that XML allows, whatever the register's answer held.
void checkDocument(const WCHAR_T* units, std::size_t length, std::string_view where) {
    static constexpr std::u16string_view kDeclaration = u"<?xml";
    if (length < kDeclaration.size() ||
        !std::equal(kDeclaration.begin(), kDeclaration.end(), units,
                    [](char16_t a, WCHAR_T b) { return a == static_cast<char16_t>(b); })) {
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = static_cast<char16_t>(units[i]);
        if (isHighSurrogate(static_cast<char16_t>(c)) && i + 1 < length) {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00);
        }
        if (!isXmlChar(c)) {
            fail("a document handed to the host holds a character XML does not allow",
                 std::string(where) + ": " + shown(units, length));
        }
    }
    const std::string text = wideToUtf8(WideStringView(units, length));
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        fail("a document handed to the host is no XML", std::string(where) + ": " + text);
    }
}

// A text the driver handed to the host: a block of the host's memory manager,
// large enough for its length and the terminator, well-formed UTF-16. The host
// takes it over and frees it.
void takeHandedText(tVariant& variant, HostMemory& memory, std::string_view where) {
    const WCHAR_T* units = variant.pwstrVal;
    if (units == nullptr) {
        return;  // a text the host's manager refused to hold
    }
    const unsigned long bytes = memory.blockBytes(units);
    check(bytes != 0, "a text handed to the host is no block of its memory manager", where);
    const std::size_t length = variant.wstrLen;
    check((length + 1) * sizeof(WCHAR_T) <= bytes, "a text handed to the host overruns its block",
          where);
    check(units[length] == 0, "a text handed to the host is not terminated at its length", where);
    for (std::size_t i = 0; i < length; ++i) {
        const auto unit = static_cast<char16_t>(units[i]);
        if (isHighSurrogate(unit) && i + 1 < length &&
            isLowSurrogate(static_cast<char16_t>(units[i + 1]))) {
            ++i;
            continue;
        }
        if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            fail("a text handed to the host is no UTF-16",
                 std::string(where) + ": " + shown(units, length));
        }
    }
    checkDocument(units, length, where);
    void* block = variant.pwstrVal;
    memory.FreeMemory(&block);
    variant.pwstrVal = nullptr;
    variant.vt = VTYPE_EMPTY;
}

// ---- The register.

std::deque<std::string>& queuedAnswers() {
    static std::deque<std::string> answers;
    return answers;
}

bool endsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

std::string answerRequest(const RequestForTests& request) {
    const std::string_view target = request.target;
    for (const char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        check(byte > 0x20 && byte < 0x7F && c != '#', "a request target that is not encoded",
              target);
    }
    const std::string_view path = target.substr(0, target.find('?'));
    if (request.body != nullptr) {
        const std::string& body = *request.body;
        if (endsWith(path, ".json")) {
            if (!nlohmann::json::accept(body)) {
                fail("a request body to a JSON path is no JSON", std::string(target) + "\n" + body);
            }
        } else if (endsWith(path, ".xml")) {
            tinyxml2::XMLDocument document;
            if (document.Parse(body.data(), body.size()) != tinyxml2::XML_SUCCESS) {
                fail("a request body to an XML path is no XML", std::string(target) + "\n" + body);
            }
        }
    }
    auto& answers = queuedAnswers();
    if (!answers.empty()) {
        std::string answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    return ordinaryAnswer(target);
}

std::filesystem::path scratchFolder;

void removeScratchFolder() {
    if (!scratchFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder, ignored);
    }
}

// A variable of this process's environment, for the C runtime and (on Windows,
// where the add-in asks the system for its temporary folder) the system alike.
void setVariable(const char* name, const std::filesystem::path& value) {
#if defined(_WIN32)
    const std::wstring wideName(name, name + std::strlen(name));
    SetEnvironmentVariableW(wideName.c_str(), value.wstring().c_str());
    _wputenv_s(wideName.c_str(), value.wstring().c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// A new, empty folder of our own in the temporary folder.
std::filesystem::path makeScratchFolder() {
    std::error_code error;
    const std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) {
        return {};
    }
    std::mt19937_64 random{std::random_device{}()};
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "velto-fuzz-";
        for (int i = 0; i < 10; ++i) {
            name += kLetters[random() % (sizeof kLetters - 1)];
        }
        if (std::filesystem::create_directory(base / name, error) && !error) {
            return base / name;
        }
    }
    return {};
}

}  // namespace

void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "\n== driver fault: %.*s\n%.*s\n", static_cast<int>(what.size()),
                 what.data(), static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void setUpProcess() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    scratchFolder = makeScratchFolder();
    if (scratchFolder.empty()) {
        fail("no scratch folder for the log", "in the temporary folder");
    }
    std::atexit(removeScratchFolder);
    // A folder where the log file would be: the add-in cannot open it, so the
    // log costs no disk while its entries are still made in full.
    std::error_code error;
    if (!std::filesystem::create_directory(scratchFolder / kLogFileName, error) || error) {
        fail("no stand-in for the log file in the scratch folder", scratchFolder.string());
    }
#if defined(_WIN32)
    setVariable("TMP", scratchFolder);
    setVariable("TEMP", scratchFolder);
#else
    setVariable("TMPDIR", scratchFolder);
#endif
    // Moscow time without daylight saving, as the tests pin it.
    setVariable("TZ", "MSK-3");
#if defined(_WIN32)
    _tzset();
#else
    tzset();
#endif
    setExchangeForTests(&answerRequest);
}

Session& session() {
    static Session instance;
    return instance;
}

void setUse105(bool on) {
    session().changeOwnSettings([on](DriverSettings& s) { s.use105Version = on; });
}

MarkingState& marking() {
    // The state is kept by the session until it is reset.
    return session().route(std::nullopt).state->marking;
}

void resetDriver() {
    Registry::process().reset();
    session().reset();
    queuedAnswers().clear();
}

std::size_t selectorOf(const std::uint8_t* data, std::size_t size, std::size_t tableSize) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t first = data[0];
    std::size_t index = first;
    if (first >= 'A' && first <= 'Z') {
        index = first - 'A';
    } else if (first >= 'a' && first <= 'z') {
        index = 26 + (first - 'a');
    }
    return index % tableSize;
}

std::u16string hostUnits(std::string_view bytes) {
    std::u16string units;
    units.reserve(bytes.size());
    std::size_t i = 0;
    const auto at = [&bytes](std::size_t index) {
        return static_cast<unsigned char>(bytes[index]);
    };
    const auto continuation = [&](std::size_t index) {
        return index < bytes.size() && (at(index) & 0xC0) == 0x80;
    };
    while (i < bytes.size()) {
        const unsigned char lead = at(i);
        char32_t code = 0;
        std::size_t length = 0;
        if (lead < 0x80) {
            code = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
            code = static_cast<char32_t>(((lead & 0x1F) << 6) | (at(i + 1) & 0x3F));
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            code = static_cast<char32_t>(((lead & 0x0F) << 12) | ((at(i + 1) & 0x3F) << 6) |
                                         (at(i + 2) & 0x3F));
            length = code >= 0x800 ? 3 : 0;
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            code = static_cast<char32_t>(((lead & 0x07) << 18) | ((at(i + 1) & 0x3F) << 12) |
                                         ((at(i + 2) & 0x3F) << 6) | (at(i + 3) & 0x3F));
            length = code >= 0x10000 && code <= 0x10FFFF ? 4 : 0;
        }
        if (length == 0) {
            units.push_back(static_cast<char16_t>(0xDC00 + lead));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return units;
}

HostArg HostArg::text(std::string_view bytes) {
    HostArg arg;
    arg.type_ = VTYPE_PWSTR;
    const std::u16string units = hostUnits(bytes);
    arg.text_.assign(units.begin(), units.end());
    return arg;
}

HostArg HostArg::boolean(bool value) {
    HostArg arg;
    arg.type_ = VTYPE_BOOL;
    arg.boolean_ = value;
    return arg;
}

HostArg HostArg::integer(std::int32_t value) {
    HostArg arg;
    arg.type_ = VTYPE_I4;
    arg.integer_ = value;
    return arg;
}

HostArg HostArg::real(double value) {
    HostArg arg;
    arg.type_ = VTYPE_R8;
    arg.real_ = value;
    return arg;
}

HostArg HostArg::out() {
    return HostArg{};
}

HostArg HostArg::raw(std::uint16_t type, std::string_view members, std::string_view content) {
    HostArg arg;
    arg.raw_ = true;
    arg.type_ = type;
    arg.members_ = std::string(members.substr(0, offsetof(tVariant, cbElements)));
    arg.content_ = std::make_shared<std::vector<char>>(content.begin(), content.end());
    return arg;
}

tVariant HostArg::variant() const {
    tVariant variant{};
    variant.vt = type_;
    if (raw_) {
        std::memcpy(&variant, members_.data(), members_.size());
        std::vector<char>& block = *content_;
        if (type_ == VTYPE_PWSTR) {
            const auto units = static_cast<std::uint32_t>(block.size() / sizeof(WCHAR_T));
            variant.pwstrVal = units == 0 ? nullptr : reinterpret_cast<WCHAR_T*>(block.data());
            variant.wstrLen = std::min(variant.wstrLen, units);
        } else if (type_ == VTYPE_PSTR) {
            const auto bytes = static_cast<std::uint32_t>(block.size());
            variant.pstrVal = bytes == 0 ? nullptr : block.data();
            variant.strLen = std::min(variant.strLen, bytes);
        }
        return variant;
    }
    switch (type_) {
        case VTYPE_PWSTR:
            // The host's own buffer; the driver only reads it.
            variant.pwstrVal = const_cast<WCHAR_T*>(text_.c_str());
            variant.wstrLen = static_cast<std::uint32_t>(text_.size());
            break;
        case VTYPE_BOOL:
            variant.bVal = boolean_;
            break;
        case VTYPE_I4:
            variant.lVal = integer_;
            break;
        case VTYPE_R8:
            variant.dblVal = real_;
            break;
        default:
            break;
    }
    return variant;
}

namespace {
bool lastReturned = false;
}  // namespace

bool lastCallReturned() {
    return lastReturned;
}

bool callDriver(long number, std::vector<HostArg> args) {
    // VELTO_FUZZ_TRACE set: each call's result and last error on stderr, to see
    // how far an input gets.
    static const bool trace = std::getenv("VELTO_FUZZ_TRACE") != nullptr;
    HostMemory memory;
    std::vector<tVariant> params;
    params.reserve(args.size());
    for (const HostArg& arg : args) {
        params.push_back(arg.variant());
    }
    const std::vector<tVariant> given = params;

    tVariant result{};
    callHostMethod(session(), number, &result, params.empty() ? nullptr : params.data(),
                   static_cast<long>(params.size()), &memory);
    const std::string where = "method " + std::to_string(number);
    const bool returned = result.vt == VTYPE_BOOL && result.bVal;
    if (result.vt == VTYPE_PWSTR) {
        takeHandedText(result, memory, where + " return value");
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
        tVariant& param = params[i];
        if (param.vt == VTYPE_PWSTR && param.pwstrVal != given[i].pwstrVal) {
            takeHandedText(param, memory, where + " parameter " + std::to_string(i));
        }
    }

    tVariant code{};
    tVariant text{};
    callHostMethod(session(), eMethGetLastError, &code, &text, 1, &memory);
    check(text.vt == VTYPE_PWSTR && text.pwstrVal != nullptr,
          "GetLastError handed over no text after", where);
    if (trace) {
        const std::size_t length = text.pwstrVal != nullptr ? text.wstrLen : 0;
        std::fprintf(stderr, "  %s: %s, last error %d %s\n", where.c_str(),
                     returned ? "true" : "false", code.lVal,
                     wideToUtf8Replacing(WideStringView(text.pwstrVal, length)).c_str());
    }
    takeHandedText(text, memory, "GetLastError after " + where);
    check(memory.liveBlocks() == 0, "a block of the host's memory manager was left behind by",
          where);
    lastReturned = returned;
    return returned;
}

void queueAnswers(std::vector<std::string> answers) {
    auto& queue = queuedAnswers();
    queue.assign(std::make_move_iterator(answers.begin()), std::make_move_iterator(answers.end()));
}

std::vector<std::string> splitAnswers(std::string_view payload, std::size_t most) {
    std::vector<std::string> answers;
    std::size_t start = 0;
    while (answers.size() + 1 < most) {
        const std::size_t at = payload.find(kAnswerSeparator, start);
        if (at == std::string_view::npos) {
            break;
        }
        answers.emplace_back(payload.substr(start, at - start));
        start = at + kAnswerSeparator.size();
    }
    answers.emplace_back(payload.substr(start));
    return answers;
}

}  // namespace fuzz
