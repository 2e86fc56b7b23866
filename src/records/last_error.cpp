#include "records/last_error.h"

#include "platform/text.h"

namespace velto {

LastErrorRecord LastErrorSlot::get() const {
    // Held until the copy is made, so a reader never gets a half-changed record.
    const std::lock_guard<std::mutex> lock(mutex_);
    return record_;
}

// Error texts often quote the register's answer, which may come in another
// encoding; the record keeps only well-formed UTF-8 so that GetLastError can
// always hand it over.
void LastErrorSlot::set(std::int32_t code, std::string_view text) {
    std::string valid = toValidUtf8(text);
    const std::lock_guard<std::mutex> lock(mutex_);
    record_.code = code;
    record_.text = std::move(valid);
}

void LastErrorSlot::setText(std::string_view text) {
    std::string valid = toValidUtf8(text);
    const std::lock_guard<std::mutex> lock(mutex_);
    record_.text = std::move(valid);
}

void LastErrorSlot::addRemark(std::string_view remark) {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::string& text = record_.text;
    if (text.size() >= remark.size() &&
        std::string_view(text).substr(text.size() - remark.size()) == remark) {
        return;
    }
    if (!text.empty() && text.back() != ' ') {
        text.push_back(' ');
    }
    text.append(remark);
}

void LastErrorSlot::reset() {
    const std::lock_guard<std::mutex> lock(mutex_);
    record_ = LastErrorRecord{};
}

}  // namespace velto
