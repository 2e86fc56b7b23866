// Checking product marking codes before a sale.
//
// The register's answer to each check is kept, in the record of that register
// (records/session.h), for the receipt that follows: a marked position of a
// format 1.2 receipt carries the check result of its own code, looked up by
// the decoded code text.
#pragma once

#include "platform/host_values.h"
#include "platform/native_api.h"
#include "transport/document.h"

// Host methods; format 1.2 only.
bool methOpenSessionRegistrationKM(tVariant* params, long count, IMemoryManager* memory);
bool methCloseSessionRegistrationKM(tVariant* params, long count, IMemoryManager* memory);
bool methRequestKM(tVariant* params, long count, IMemoryManager* memory);
bool methGetProcessingKMResult(tVariant* params, long count, IMemoryManager* memory);
bool methConfirmKM(tVariant* params, long count, IMemoryManager* memory);
