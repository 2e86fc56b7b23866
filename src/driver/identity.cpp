#include "driver/identity.h"

#include "driver/last_error.h"
#include "driver/log.h"

bool methGetVersion(tVariant* result, IMemoryManager* memory) {
    putHostUtf8(kDriverVersion, result, memory);
    return true;
}

std::int32_t methGetLastError(tVariant* params, long count, IMemoryManager* memory) {
    writeDebugLog("methGetLastError entry");
    const LastErrorRecord& record = lastError();
    putHostUtf8(record.text, outParam(params, count, 0), memory);
    return record.code;
}
