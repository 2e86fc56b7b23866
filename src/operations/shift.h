// OpenShift and CloseShift, in the cashier's name, for both register dialects.
#pragma once

#include "platform/native_api.h"

bool methOpenShiftv12(tVariant* params, long count, IMemoryManager* memory);
bool methOpenShiftv105(tVariant* params, long count, IMemoryManager* memory);
bool methCloseShiftv12(tVariant* params, long count, IMemoryManager* memory);
bool methCloseShiftv105(tVariant* params, long count, IMemoryManager* memory);
