/*
 * Builds the context of one host call and words its failures for the session's last-error record.
 * The functions take the call as const and can still write there, because the record belongs to
 * the session the call refers to. A parse failure goes to the debug log, then into the record with
 * code 3, and the false that comes back can be returned by the caller as its own result.
 */
#include "records/call.h"

#include <tinyxml2.h>

namespace velto {

Call::Call(Session& session, Route route, Clock::time_point deadline)
    : session_(session),
      settings_(std::move(route.settings)),
      state_(std::move(route.state)),
      deadline_(deadline) {
    // marking() and doubt() dereference state_ unchecked, so a route without state gets an empty
    // one, held by this call alone.
    if (!state_) {
        state_ = std::make_shared<RegisterState>();
    }
}

Call::Call(Session& session)
    : Call(session, session.route(std::nullopt), Clock::time_point::max()) {}

void setLastError(const Call& call, std::int32_t code, std::string_view text) {
    call.lastError().set(code, text);
}

void setLastErrorText(const Call& call, std::string_view text) {
    call.lastError().setText(text);
}

void addMayHaveActedRemark(const Call& call) {
    call.lastError().addRemark(
        "— касса могла выполнить операцию: проверьте её, прежде чем повторять");
}

void addSameReceiptRemark(const Call& call) {
    call.lastError().addRemark(
        "— касса могла пробить чек: тот же чек можно повторить, он уйдёт с тем же "
        "идентификатором, и касса, которая узнаёт повторы, вернёт уже пробитый чек, а не "
        "пробьёт второй; кассу, которая повторов не узнаёт, проверьте, прежде чем повторять");
}

bool processXMLParseError(const Call& call, const tinyxml2::XMLDocument& doc,
                          std::string_view context, std::string_view suffix) {
    // A string_view must not be built from a null pointer, so a missing description becomes an
    // empty one.
    const char* described = doc.ErrorStr();
    return processXMLParseError(call, std::string_view(described != nullptr ? described : ""),
                                context, suffix);
}

bool processXMLParseError(const Call& call, std::string_view description, std::string_view context,
                          std::string_view suffix) {
    writeDebugLog(call, "xmlDoc error : ");
    writeDebugLog(call, description);
    std::string text(context);
    text.append(" XML parse error: ").append(description).append(suffix);
    setLastError(call, 3, text);
    return false;
}

bool processJSONError(const Call& call, std::string_view message, std::string_view methodName,
                      std::string_view prefix) {
    writeDebugLog(call, "JSON error:");
    writeDebugLog(call, message);
    std::string text(prefix);
    text.append(" ").append(methodName).append(" JSON: ").append(message);
    setLastError(call, 3, text);
    return false;
}

bool processUnreadableAnswer(const Call& call, std::string_view message,
                             std::string_view methodName) {
    // The error is set first: the remark is appended to the text as it stands, and setting the
    // error afterwards would replace both.
    processJSONError(call, message, methodName, "");
    addMayHaveActedRemark(call);
    return false;
}

}  // namespace velto
