// Driver methods that show and change the settings record: the settings forms,
// SetParameter and the connection-parameter document of ConnectEquipment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/host_values.h"
#include "records/settings.h"

// P[0] out: the settings form.
bool methGetParameters(tVariant* params, long count, IMemoryManager* memory);
// P[0] name, P[1] value; the value's type picks the text, boolean or integer setter.
bool methSetParameter(tVariant* params, long count, IMemoryManager* memory);
// P[0] equipment type, P[1] out: the settings form of the equipment-connection protocol.
bool methEquipmentParameters(tVariant* params, long count, IMemoryManager* memory);
// P[0] out device identifier, P[1] equipment type, P[2] connection parameters.
// The session holds the register the document names with the document's
// settings over the defaults, and takes the document into its own settings
// too; a document that cannot be read, or names no BasicURL, is refused and
// gives no id.
bool methConnectEquipment(tVariant* params, long count, IMemoryManager* memory);
// P[0] device identifier: the session's hold on that register is released (an
// id it does not hold: nothing happens). The return value stays true either way.
bool methDisconnectEquipment(tVariant* params, long count, IMemoryManager* memory);

// Text setter: an empty value changes nothing; names compare exactly.
bool methSetWSParameter(std::string_view name, std::string_view value);
// Boolean and integer setters: names compare over at most their first 20 characters.
bool methSetBoolParameter(std::string_view name, bool value);
bool methSetIntParameter(std::string_view name, std::int32_t value);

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
ConnectionParameters readConnectionParameters(std::string_view xml, std::string_view caller,
                                              std::string_view otherPrefix);
// Reads the document and takes it into the session's own settings, all in one
// step: another thread's call never sees half of it. A text that does not
// parse changes nothing.
ConnectionParameters applyConnectionParameters(std::string_view xml, std::string_view caller,
                                               std::string_view otherPrefix);

// The two forms, as the methods above hand them over.
std::string makeParametersForm();
std::string makeEquipmentParametersForm();
