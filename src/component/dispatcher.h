// The road of every host call: the log entries, the choice of implementation by
// the service dialect, and what becomes of the implementation's boolean.
#pragma once

#include <exception>
#include <string_view>

#include "platform/host_values.h"

namespace velto {

struct MethodSpec;
class Session;

// CallAsFunc of the component called, whose session is `session`. Never throws:
// a failure inside a driver method answers true with return value false and a
// record in the session's last error. A method whose first argument is a
// device id works with the register that id names (records/session.h).
bool callHostMethod(Session& session, long number, tVariant* result, tVariant* params, long count,
                    IMemoryManager* memory) noexcept;
// The same for a given row (nullptr: a number outside the table).
bool dispatchCall(Session& session, long number, const MethodSpec* spec, tVariant* result,
                  tVariant* params, long count, IMemoryManager* memory) noexcept;

// Records a failure that escaped a driver method or a component function in the
// session's last error: code 3 and "<where>: внутренняя ошибка драйвера: <what>".
// Never throws.
void reportInternalError(Session& session, std::string_view where, const char* what) noexcept;

// The same where no session is at hand (the exports): the log alone says it.
void reportInternalError(std::string_view where, const char* what) noexcept;

// Runs `body` for a function that the platform calls; any exception becomes a
// last-error record and the function's failure value.
template <class T, class Body>
T guardedCall(Session& session, std::string_view where, T onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        reportInternalError(session, where, error.what());
    } catch (...) {
        reportInternalError(session, where, nullptr);
    }
    return onFailure;
}

// The same for the exports, which have no session: the failure is logged.
template <class T, class Body>
T guardedExport(std::string_view where, T onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        reportInternalError(where, error.what());
    } catch (...) {
        reportInternalError(where, nullptr);
    }
    return onFailure;
}

}  // namespace velto
