// Driver methods that show and change the settings: the settings forms,
// SetParameter and the connection-parameter document of ConnectEquipment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/call.h"
#include "records/settings.h"

namespace velto {

// The settings form.
std::string methGetParameters(const Call& call);
// The settings form of the equipment-connection protocol; the equipment type is
// only logged.
std::string methEquipmentParameters(const Call& call, std::string_view equipmentType);
// ConnectEquipment: the session holds the register the document names with the
// document's settings over the defaults, and takes the document into its own
// settings too; the register's id is the output. A document that cannot be
// read, or names no BasicURL, is refused and gives no id. `parameterCount`,
// the host's count of arguments, is only logged.
Outcome methConnectEquipment(Call& call, long parameterCount, std::string_view equipmentType,
                             std::string_view parameters);
// The session's hold on that register is released (an id it does not hold, or
// none at all: nothing happens).
void methDisconnectEquipment(const Call& call, std::optional<std::string_view> id);

// SetParameter's setters, chosen by the type of the host's value; each changes
// the session's settings and those of every connection it holds, and always
// succeeds. Text: an empty value changes nothing; names compare exactly.
bool methSetWSParameter(Call& call, std::string_view name, std::string_view value);
// Boolean and integer: names compare over at most their first 20 characters.
bool methSetBoolParameter(Call& call, std::string_view name, bool value);
bool methSetIntParameter(Call& call, std::string_view name, std::int32_t value);
// A name or value SetParameter cannot read changes nothing; the log says so.
void ignoreUnreadableSetting(std::string_view shownName, std::string_view reason);

// The parameters of a connection-parameter document ("Parameters" with one
// element per parameter, attributes Name and Value) that set something, in
// their order. The call's copy of the settings follows them as they are read,
// so that a debugOutput among them rules the entries after it. `caller` starts
// the per-parameter debug entry; `otherPrefix` starts the entry for names that
// set nothing.
struct ConnectionParameters {
    bool readable = false;  // the text parses and its root is "Parameters"
    std::vector<std::pair<std::string, std::string>> applied;

    // The settings with the parameters applied.
    void applyTo(DriverSettings& settings) const;
    // The BasicURL the document gives; empty when it gives none.
    std::string basicURL() const;
};
ConnectionParameters readConnectionParameters(Call& call, std::string_view xml,
                                              std::string_view caller,
                                              std::string_view otherPrefix);
// Reads the document and takes it into the session's own settings, all in one
// step: another thread's call never sees half of it. A text that does not
// parse changes nothing.
ConnectionParameters applyConnectionParameters(Call& call, std::string_view xml,
                                               std::string_view caller,
                                               std::string_view otherPrefix);

// The two forms, as the methods above hand them over.
std::string makeParametersForm();
std::string makeEquipmentParametersForm();

}  // namespace velto
