// The road of every host call: the log entries, the choice of implementation by
// the service dialect, and what becomes of the implementation's boolean.
#pragma once

#include <exception>
#include <string_view>

#include "platform/host_values.h"

struct MethodSpec;
class Session;

// CallAsFunc of the component. Never throws: a failure inside a driver method
// answers true with return value false and a record in the last error of
// `session`, the session of the object called (nullptr: the session outside
// calls). A method whose first argument is a device id works with the register
// that id names (records/session.h).
bool callHostMethod(long number, tVariant* result, tVariant* params, long count,
                    IMemoryManager* memory, Session* session = nullptr) noexcept;
// The same for a given row (nullptr: a number outside the table).
bool dispatchCall(long number, const MethodSpec* spec, tVariant* result, tVariant* params,
                  long count, IMemoryManager* memory, Session* session = nullptr) noexcept;

// Records a failure that escaped a driver method or a component function:
// code 3 and "<where>: внутренняя ошибка драйвера: <what>". Never throws.
void reportInternalError(std::string_view where, const char* what) noexcept;

// Runs `body` for a function that the platform calls; any exception becomes a
// last-error record and the function's failure value.
template <class T, class Body>
T guardedCall(std::string_view where, T onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& error) {
        reportInternalError(where, error.what());
    } catch (...) {
        reportInternalError(where, nullptr);
    }
    return onFailure;
}
