// Driver methods that identify the driver and answer the host's service questions.
#pragma once

#include <cstdint>

#include "platform/host_values.h"

// Writes the driver version into the return value.
bool methGetVersion(tVariant* result, IMemoryManager* memory);

// Writes the last-error text into P[0] and returns the last-error code. Reading
// does not clear the record.
std::int32_t methGetLastError(tVariant* params, long count, IMemoryManager* memory);

// P[0] out: the driver description document.
bool methGetDescription(tVariant* params, IMemoryManager* memory);
// P[0] out: the configured DeviceID. No connection state is kept.
bool methOpen(tVariant* params, long count, IMemoryManager* memory);
bool methClose(tVariant* params, long count);
// P[0] out description, P[1] out (empty): asks the register for its status.
bool methDeviceTest(tVariant* params, long count, IMemoryManager* memory);
// P[0] out: the driver offers no additional action.
bool methGetAdditionalActions(tVariant* params, long count, IMemoryManager* memory);
bool methDoAdditionalAction(tVariant* params, long count);
// P[1] out: StringWidth as an integer.
bool methGetLineLength(tVariant* params, long count);
// P[0] equipment type, P[1] connection parameters (applied for good), P[2] out
// description, P[3] out informational text: asks the register for its status.
bool methEquipmentTest(tVariant* params, long count, IMemoryManager* memory);
// P[0]: only logged.
bool methSetApplicationInformation(tVariant* params, long count, IMemoryManager* memory);
