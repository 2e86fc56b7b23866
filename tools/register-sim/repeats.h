// The identifiers of receipts and corrections the register has made, with the
// request and the answer of each: a client that lost an answer sends the same
// request again under the same identifier, and gets the same answer instead of
// a second fiscal document. Only what was made is remembered; a refusal is
// not, so its repeat is a new request.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <map>
#include <string>

namespace sim {

struct Remembered {
    std::string path;      // the operation: a receipt and a correction differ
    std::string document;  // the body as the register received it, less the identifier
    int status = 200;      // the answer as the register gave it
    std::string body;
    std::string contentType;
    int fiscalDocument = 0;
    std::time_t time = 0;  // of the first request
};

// Bounded by count and by bytes, the oldest forgotten first. The newest entry
// stays even when it alone is larger than the bound: its request is held in
// memory anyway while it is answered.
class RememberedRequests {
  public:
    static constexpr std::size_t kKept = 256;
    static constexpr std::size_t kBytes = 16 * 1024 * 1024;

    // The request made under `key`, or nullptr.
    const Remembered* find(const std::string& key) const;
    void remember(const std::string& key, Remembered entry);

    std::size_t size() const { return byKey_.size(); }
    std::size_t bytes() const { return bytes_; }

  private:
    static std::size_t bytesOf(const std::string& key, const Remembered& entry);
    void forget(const std::string& key);

    std::map<std::string, Remembered> byKey_;
    std::deque<std::string> oldestFirst_;
    std::size_t bytes_ = 0;
};

}  // namespace sim
