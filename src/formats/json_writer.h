// Requests written straight into their JSON text, member by member, as compact
// as Json::dump() writes them and byte for byte the same: the same escapes, the
// same numbers, the same refusal of text that is not UTF-8. Nothing is built
// and freed for each value on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto {

// `value` quoted and escaped as Json::dump() writes a string. Text that is not
// UTF-8 throws the library's own type_error (316), as dump() would.
void appendJsonString(std::string& out, std::string_view value);
// A number as Json::dump() writes it ("4.0" for a whole double, "12" for an integer).
void appendJsonNumber(std::string& out, double value);
void appendJsonInteger(std::string& out, std::int64_t value);

// The members of one JSON object, written out once the object is complete.
// Setting a member that is there already replaces its value where it stands, as
// an ordered Json object does. Keys are the caller's constants: they must
// outlive the object and need no escapes. Cleared, it keeps its storage, so one
// object serves a whole receipt's positions one after the other.
class JsonMembers {
  public:
    void clear();
    bool empty() const { return members_.empty(); }

    void setString(std::string_view key, std::string_view value);
    void setNumber(std::string_view key, double value);
    void setInteger(std::string_view key, std::int64_t value);
    // A value written already (an object, an array).
    void setRaw(std::string_view key, std::string_view json);

    // {"key":value,...}
    void appendTo(std::string& out) const;
    // The members alone, each after a comma when `comma`, else separated by commas.
    void appendMembersTo(std::string& out, bool comma) const;

  private:
    // The storage of the value of `key`, emptied for the new value.
    void startValue(std::string_view key);
    void endValue();

    struct Member {
        std::string_view key;
        std::size_t begin = 0;
        std::size_t end = 0;
    };
    std::vector<Member> members_;
    std::string values_;
    std::size_t current_ = 0;
};

}  // namespace velto
