// One host call: what the dispatcher makes for it and hands down to every
// function that works for it. Nothing of a call is kept anywhere else, on the
// thread or in the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "records/last_error.h"
#include "records/log.h"
#include "records/session.h"
#include "records/settings.h"

namespace tinyxml2 {
class XMLDocument;
}

namespace velto {

class Call {
  public:
    using Clock = std::chrono::steady_clock;

    // The call of `session` along `route`, whose exchanges must end by `deadline`.
    Call(Session& session, Route route, Clock::time_point deadline);
    // A call that no host made: the tests of single functions, the tools. The
    // session's own settings, and each exchange with its own time limit alone.
    explicit Call(Session& session);

    Session& session() const { return session_; }
    // A copy taken when the call began: a change another thread makes takes
    // effect with the next call, never halfway through this one.
    const DriverSettings& settings() const { return settings_; }
    DriverSettings& settings() { return settings_; }
    bool debug() const { return settings_.debugOutput; }
    // What the session keeps with the register the call names: its marking-code
    // state, and the receipt whose answer was lost.
    MarkingState& marking() const { return state_->marking; }
    ReceiptDoubt& doubt() const { return state_->doubt; }
    // Where the call's failures go: its session's record.
    LastErrorSlot& lastError() const { return session_.lastError(); }
    // Every exchange of the call ends by then (kCallTimeLimit from its start).
    Clock::time_point deadline() const { return deadline_; }

    // Changes the settings of the session and of every connection it holds,
    // and this call's copy with them.
    template <class Change>
    void changeSettings(Change&& change) {
        session_.changeSettings(change);
        change(settings_);
    }
    // The same for the session's own settings alone (the connection documents).
    template <class Change>
    void changeOwnSettings(Change&& change) {
        session_.changeOwnSettings(change);
        change(settings_);
    }

  private:
    Session& session_;
    DriverSettings settings_;
    std::shared_ptr<RegisterState> state_;
    Clock::time_point deadline_;
};

// What a driver method hands back to its host method: whether it succeeded,
// and the output document (empty for the methods that have none). On failure
// the reason is in the call's last-error record and the document is not
// handed over.
struct Outcome {
    Outcome(bool succeeded) : ok(succeeded) {}  // NOLINT: a bare bool is a failure or a success
    Outcome(bool succeeded, std::string output) : ok(succeeded), document(std::move(output)) {}
    bool ok = false;
    std::string document;
};

// ---- The log entries of a call that debugOutput decides on. Given in parts,
// the message is put together only when it is written.
template <class... Parts>
void writeDebugLog(const Call& call, std::string_view first, const Parts&... rest) {
    if (call.debug()) {
        writeLogParts({first, std::string_view(rest)...});
    }
}

// ---- Failures of a call, into its last-error record.
void setLastError(const Call& call, std::int32_t code, std::string_view text);
// Some refusals replace only the text and keep the code of an earlier failure.
void setLastErrorText(const Call& call, std::string_view text);
// Added to the text when a request that makes the register issue a fiscal
// document or move cash reached it and no readable answer came back: the
// register may have done it all the same, and repeating it blindly could
// register a receipt twice. Added once, after the text as it stands.
void addMayHaveActedRemark(const Call& call);
// The same for a receipt or a correction, whose repeat goes with the identifier
// of the first request (ReceiptDoubt): repeating the same receipt is safe with
// a register that recognises a repeated identifier.
void addSameReceiptRemark(const Call& call);
// Code 3, context + " XML parse error: " + the parser's description + suffix.
bool processXMLParseError(const Call& call, const tinyxml2::XMLDocument& doc,
                          std::string_view context, std::string_view suffix);
// The same with the description given (a bound's refusal has no parser's one).
bool processXMLParseError(const Call& call, std::string_view description, std::string_view context,
                          std::string_view suffix);
// Code 3, prefix + " " + methodName + " JSON: " + message.
bool processJSONError(const Call& call, std::string_view message, std::string_view methodName,
                      std::string_view prefix);
// processJSONError for the answer to a request that makes the register act,
// followed by addMayHaveActedRemark. False.
bool processUnreadableAnswer(const Call& call, std::string_view message,
                             std::string_view methodName);

}  // namespace velto
