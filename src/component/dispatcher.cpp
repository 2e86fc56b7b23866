#include "component/dispatcher.h"

#include <optional>
#include <string>

#include "component/method_table.h"
#include "records/call.h"
#include "records/log.h"
#include "transport/http.h"

namespace velto {

namespace {

constexpr std::int32_t kUnsupportedCode = -99;
constexpr const char* kUnsupportedText = "Метод не поддерживается";
// A failure inside the driver is reported like an answer that does not parse.
constexpr std::int32_t kInternalErrorCode = 3;
constexpr std::int32_t kArgumentErrorCode = 3;

void answerUnsupported(const Call& call, tVariant* result) {
    setLastError(call, kUnsupportedCode, kUnsupportedText);
    putHostBool(result, false);
}

// The device id the host passed first; nothing for methods that take none. The
// id is only looked up, never acted upon: a variant that is no text, or a text
// that is not UTF-16, names no register.
std::optional<std::string> deviceIdOf(long number, const tVariant* params, long count) {
    if (!takesDeviceId(number)) {
        return std::nullopt;
    }
    return readDeviceIdArg(params, count, 0);
}

// A register released by every session that held it is not reached with
// whatever settings happen to be at hand: the host must connect it again.
void refuseReleasedDevice(const Call& call, const MethodSpec& spec, std::string_view id) {
    const std::string text = wideToUtf8(spec.english) + ": устройство " + std::string(id) +
                             " не подключено (отключено DisconnectEquipment); подключите его "
                             "снова (ConnectEquipment)";
    writeLog(text);
    setLastError(call, kArgumentErrorCode, text);
}

// Returns whether CallAsFunc still has to write its end entry.
bool route(Call& call, const MethodSpec* spec, const HostCall& host,
           const std::optional<std::string>& id, bool released, bool& answer) {
    answer = true;
    if (spec == nullptr || spec->kind == Dispatch::Unsupported) {
        answerUnsupported(call, host.result);
        return true;
    }
    if (spec->logBefore != nullptr) {
        writeLog(spec->logBefore);
    }
    if (spec->kind == Dispatch::Fixed) {
        if (spec->format12) {
            spec->format12(call, host);
        }
        return true;
    }
    const bool use105 = call.settings().use105Version;
    if (spec->dialect == Dialect::Only12 && use105) {
        putHostBool(host.result, false);
        return true;
    }
    const Handler handler =
        spec->dialect == Dialect::Separate && use105 ? spec->format105 : spec->format12;
    if (handler == nullptr) {
        answerUnsupported(call, host.result);
        return true;
    }
    bool succeeded = false;
    try {
        if (released && worksWithRegister(spec->number)) {
            refuseReleasedDevice(call, *spec, *id);
        } else {
            if (endsReceiptDoubt(spec->number)) {
                call.doubt().end();
            }
            succeeded = handler(call, host);
        }
    } catch (const ArgumentError& refused) {
        // The host's arguments do not say what to do: refused before anything
        // was sent, and answered as any other failure of the method.
        setLastError(call, kArgumentErrorCode, wideToUtf8(spec->english) + ": " + refused.what());
    }
    if (spec->logResultDebug != nullptr) {
        writeDebugLog(call, spec->logResultDebug, succeeded ? "1" : "0");
    }
    if (spec->logWhenFalse12 != nullptr && !succeeded && !use105) {
        writeLog(spec->logWhenFalse12);
    }
    switch (spec->kind) {
        case Dispatch::OwnResult:
            answer = succeeded;
            return false;
        case Dispatch::Flag:
            if (!succeeded) {
                putHostBool(host.result, false);
            }
            return true;
        default:
            return true;
    }
}

}  // namespace

namespace {

std::string internalErrorText(std::string_view where, const char* what) {
    std::string text(where);
    text += ": внутренняя ошибка драйвера: ";
    text += what != nullptr ? what : "неизвестная ошибка";
    return text;
}

}  // namespace

void reportInternalError(Session& session, std::string_view where, const char* what) noexcept {
    try {
        const std::string text = internalErrorText(where, what);
        session.lastError().set(kInternalErrorCode, text);
        writeLog(text);
    } catch (...) {
        // Out of memory while reporting: the record keeps what it had.
    }
}

void reportInternalError(std::string_view where, const char* what) noexcept {
    try {
        writeLog(internalErrorText(where, what));
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
    }
}

bool callHostMethod(Session& session, long number, tVariant* result, tVariant* params, long count,
                    IMemoryManager* memory) noexcept {
    return dispatchCall(session, number, findMethodSpec(number), result, params, count, memory);
}

bool dispatchCall(Session& session, long number, const MethodSpec* spec, tVariant* result,
                  tVariant* params, long count, IMemoryManager* memory) noexcept {
    tVariant scratch{};
    if (result == nullptr) {
        result = &scratch;
    }
    std::string name;
    try {
        const std::optional<std::string> id = deviceIdOf(number, params, count);
        Route chosen = session.route(id);
        const bool released = chosen.refused;
        // One time budget for all the exchanges of the call.
        Call call(session, std::move(chosen), Call::Clock::now() + callTimeLimit());
        putHostBool(result, true);
        name = spec != nullptr ? wideToUtf8(spec->english) : std::string();
        writeLog("CallAsFunc entry " + std::to_string(number) + " - " + name);
        bool answer = true;
        if (route(call, spec, HostCall{result, params, count, memory}, id, released, answer)) {
            writeLog("End of method CallAsFunc");
        }
        return answer;
    } catch (const std::exception& error) {
        reportInternalError(session, name, error.what());
    } catch (...) {
        reportInternalError(session, name, nullptr);
    }
    putHostBool(result, false);
    return true;
}

}  // namespace velto
