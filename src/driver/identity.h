// Driver methods that identify the driver and answer the host's service questions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "records/call.h"

namespace velto {

// The driver version.
std::string methGetVersion();

// The last-error record of the call's session. Reading does not clear it.
LastErrorRecord methGetLastError(const Call& call);

// The driver description document.
std::string methGetDescription();
// The configured DeviceID. No connection state is kept.
WideString methOpen(const Call& call);
void methClose(const Call& call);

// What a test of the connection found: whether the register answered, the
// description the host shows, and (EquipmentTest) a line for the integrator.
struct ConnectionTest {
    bool ok = false;
    std::string description;
    std::string information;
};
// Asks the register for its status.
ConnectionTest methDeviceTest(const Call& call);
// The driver offers no additional action.
std::string methGetAdditionalActions(const Call& call);
void methDoAdditionalAction(const Call& call);
// StringWidth.
std::int32_t methGetLineLength(const Call& call);
// The connection parameters are taken for good, then the register is asked for
// its status.
ConnectionTest methEquipmentTest(Call& call, std::string_view parameters);
// Only logged.
void methSetApplicationInformation(const Call& call, std::string_view information);

}  // namespace velto
