// The requests the register's service answered, with both bodies, for the
// workbench page. Passwords never get there: what the driver sends is masked
// before it is kept.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sim {

// The body with the value of every member, element or attribute whose name
// holds "pass" or "pwd" (any case: "Password", "bankPassword") replaced by
// "***", and of every element whose Name attribute holds one (the host's
// parameter documents: <Parameter Name="Password" Value="..."/>). A body that
// does not parse and mentions such a name is not shown at all.
std::string maskSecrets(std::string_view body);
// The request target with the values of such query parameters masked.
std::string maskTarget(std::string_view target);

struct RequestRecord {
    std::string time;
    std::string method;
    std::string target;
    int status = 0;
    std::string note;     // what the register did
    std::string request;  // the bodies, as received and sent
    std::string answer;
    std::string fault;  // the fault it met, if any
    // A receipt or correction that came again under its identifier, and what
    // it got.
    std::string repeat;
};

class RequestLog {
  public:
    static constexpr std::size_t kKept = 200;
    // Longer bodies are cut for the page; the register saw them whole.
    static constexpr std::size_t kBodyShown = 16 * 1024;

    // Masks the secrets of the record and keeps it.
    void add(RequestRecord record);
    nlohmann::ordered_json newestFirst(std::size_t count) const;

  private:
    std::deque<nlohmann::ordered_json> records_;
    int added_ = 0;
};

}  // namespace sim
