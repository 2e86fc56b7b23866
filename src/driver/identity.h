// Driver methods that identify the driver and answer the host's service questions.
#pragma once

#include <cstdint>

#include "component/host_values.h"

// Writes the driver version into the return value.
bool methGetVersion(tVariant* result, IMemoryManager* memory);

// Writes the last-error text into P[0] and returns the last-error code. Reading
// does not clear the record.
std::int32_t methGetLastError(tVariant* params, long count, IMemoryManager* memory);
