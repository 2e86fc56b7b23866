/*
 * Composes failure texts and stores them in the slot that currentLastError() gives for the calling
 * thread. The XML and JSON helpers log the parser's message, then end in setLastError with code 3
 * and return false. Every change runs under the slot's mutex; addMayHaveActedRemark extends the
 * text already there, so it has to follow the call that sets it.
 */
#include "records/last_error.h"

#include <tinyxml2.h>

#include "records/log.h"

LastErrorRecord LastErrorSlot::get() const {
    // Held until the copy is made, so a reader never gets a half-changed record.
    const std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

LastErrorRecord lastError() {
    return currentLastError().get();
}

// Error texts often quote the register's answer, which may come in another
// encoding; the record keeps only well-formed UTF-8 so that GetLastError can
// always hand it over.
void setLastError(std::int32_t code, std::string_view text) {
    // Converted before the slot is locked: if this throws, the earlier code and text both stay.
    std::string valid = toValidUtf8(text);
    currentLastError().change([&](LastErrorRecord& record) {
        record.code = code;
        record.text = std::move(valid);
    });
}

void setLastErrorText(std::string_view text) {
    std::string valid = toValidUtf8(text);
    currentLastError().change([&](LastErrorRecord& record) { record.text = std::move(valid); });
}

void addMayHaveActedRemark() {
    static constexpr std::string_view kRemark =
        "— касса могла выполнить операцию: проверьте её, прежде чем повторять";
    currentLastError().change([](LastErrorRecord& record) {
        std::string& text = record.text;
        // Only the end is compared, so a second call in a row changes nothing.
        if (text.size() >= kRemark.size() &&
            std::string_view(text).substr(text.size() - kRemark.size()) == kRemark) {
            return;
        }
        if (!text.empty() && text.back() != ' ') {
            text.push_back(' ');
        }
        text.append(kRemark);
    });
}

bool processXMLParseError(const tinyxml2::XMLDocument& doc, std::string_view context,
                          std::string_view suffix) {
    const char* described = doc.ErrorStr();
    // A string_view built from a null pointer is undefined behaviour, hence the empty text.
    return processXMLParseError(std::string_view(described != nullptr ? described : ""), context,
                                suffix);
}

bool processXMLParseError(std::string_view description, std::string_view context,
                          std::string_view suffix) {
    writeDebugLog("xmlDoc error : ");
    writeDebugLog(description);
    std::string text(context);
    text.append(" XML parse error: ").append(description).append(suffix);
    setLastError(3, text);
    return false;
}

bool processJSONError(std::string_view message, std::string_view methodName,
                      std::string_view prefix) {
    writeDebugLog("JSON error:");
    writeDebugLog(message);
    std::string text(prefix);
    text.append(" ").append(methodName).append(" JSON: ").append(message);
    setLastError(3, text);
    return false;
}

bool processUnreadableAnswer(std::string_view message, std::string_view methodName) {
    // Goes first because it replaces the whole text, which would erase the remark. The empty
    // prefix leaves a leading space: " RequestKM JSON: ...".
    processJSONError(message, methodName, "");
    addMayHaveActedRemark();
    return false;
}
