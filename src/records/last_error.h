// The library-wide record of the last failure, read by the host with GetLastError.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/host_values.h"

namespace tinyxml2 {
class XMLDocument;
}

struct LastErrorRecord {
    std::int32_t code = 0;
    std::string text = "Нет ошибок";  // UTF-8
};

// One last-error record, guarded: each component object has its own, so that
// GetLastError on an object reports the last failure of a call made on that
// object, whatever the host does with other objects on other threads.
class LastErrorSlot {
  public:
    LastErrorRecord get() const;
    template <class Change>
    void change(Change&& change) {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(record_);
    }

  private:
    mutable std::mutex mutex_;
    LastErrorRecord record_;
};

// The record of the call in progress on this thread: the one of the component
// object the host called (see CallScope in records/session.h); outside a call,
// a library-wide one.
LastErrorSlot& currentLastError();
// A copy of the current record.
LastErrorRecord lastError();
void setLastError(std::int32_t code, std::string_view text);
// Some refusals replace only the text and keep the code of an earlier failure.
void setLastErrorText(std::string_view text);
// Added to the text when a request that makes the register issue a fiscal
// document or move cash reached it and no readable answer came back: the
// register may have done it all the same, and repeating it blindly could
// register a receipt twice. Added once, after the text as it stands.
void addMayHaveActedRemark();

// Code 3, context + " XML parse error: " + the parser's description + suffix.
bool processXMLParseError(const tinyxml2::XMLDocument& doc, std::string_view context,
                          std::string_view suffix);
// The same with the description given (a bound's refusal has no parser's one).
bool processXMLParseError(std::string_view description, std::string_view context,
                          std::string_view suffix);
// Code 3, prefix + " " + methodName + " JSON: " + message.
// The names are UTF-8 here: inside the library every text is.
bool processJSONError(std::string_view message, std::string_view methodName,
                      std::string_view prefix);
// processJSONError for the answer to a request that makes the register act,
// followed by addMayHaveActedRemark. False.
bool processUnreadableAnswer(std::string_view message, std::string_view methodName);
