// The record of the last failure, read by the host with GetLastError: each
// session has its own (records/session.h), and the calls made on it write it
// (records/call.h).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace velto {

struct LastErrorRecord {
    std::int32_t code = 0;
    std::string text = "Нет ошибок";  // UTF-8
};

// One last-error record, guarded: GetLastError on an object reports the last
// failure of a call made on that object, whatever the host does with other
// objects on other threads.
class LastErrorSlot {
  public:
    LastErrorRecord get() const;
    void set(std::int32_t code, std::string_view text);
    // Some refusals replace only the text and keep the code of an earlier failure.
    void setText(std::string_view text);
    // Appends `remark` to the text as it stands, once: a text that ends with it
    // already stays as it is.
    void addRemark(std::string_view remark);
    void reset();

  private:
    mutable std::mutex mutex_;
    LastErrorRecord record_;
};

}  // namespace velto
