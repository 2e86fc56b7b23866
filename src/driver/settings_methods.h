// Driver methods that show and change the settings record: the settings forms,
// SetParameter and the connection-parameter document of ConnectEquipment.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host_values.h"
#include "records/settings.h"

// P[0] out: the settings form.
bool methGetParameters(tVariant* params, long count, IMemoryManager* memory);
// P[0] name, P[1] value; the value's type picks the text, boolean or integer setter.
bool methSetParameter(tVariant* params, long count, IMemoryManager* memory);
// P[0] equipment type, P[1] out: the settings form of the equipment-connection protocol.
bool methEquipmentParameters(tVariant* params, long count, IMemoryManager* memory);
// P[0] out device identifier, P[1] equipment type, P[2] connection parameters.
bool methConnectEquipment(tVariant* params, long count, IMemoryManager* memory);
// P[0] device identifier: that device's record is forgotten (an unknown one:
// nothing happens). The return value stays true either way.
bool methDisconnectEquipment(tVariant* params, long count, IMemoryManager* memory);

// Text setter: an empty value changes nothing; names compare exactly.
bool methSetWSParameter(std::string_view name, std::string_view value);
// Boolean and integer setters: names compare over at most their first 20 characters.
bool methSetBoolParameter(std::string_view name, bool value);
bool methSetIntParameter(std::string_view name, std::int32_t value);

// Applies the connection-parameter document ("Parameters" with one element per
// parameter, attributes Name and Value) to the settings of the current call's
// record, all in one step, and returns them as they are then. `caller` starts
// the per-parameter debug entry; `otherPrefix` starts the entry for names that
// set nothing. A text that does not parse changes nothing.
DriverSettings applyConnectionParameters(std::string_view xml, std::string_view caller,
                                         std::string_view otherPrefix);

// The two forms, as the methods above hand them over.
std::string makeParametersForm();
std::string makeEquipmentParametersForm();
