// Checking product marking codes before a sale.
//
// The register's answer to each check is kept for the receipt that follows: a
// marked position of a format 1.2 receipt carries the check result of its own
// code, looked up by the decoded code text.
#pragma once

#include <string_view>

#include "platform/host_values.h"
#include "platform/native_api.h"
#include "transport/document.h"

// Decoded marking code -> the "document" object of the register's successful
// check answer for it, in the order the codes were first checked. Lives as long
// as the library; emptied only by OpenSessionRegistrationKM.
Json& labelsCheckResults();

// The ProcessingKMResult document of the last RequestKM that the register
// answered with "result" 0; empty from the start of every RequestKM until then.
WideString& lastProcessingKMResult();

// Host methods; format 1.2 only.
bool methOpenSessionRegistrationKM(tVariant* params, long count, IMemoryManager* memory);
bool methCloseSessionRegistrationKM(tVariant* params, long count, IMemoryManager* memory);
bool methRequestKM(tVariant* params, long count, IMemoryManager* memory);
bool methGetProcessingKMResult(tVariant* params, long count, IMemoryManager* memory);
bool methConfirmKM(tVariant* params, long count, IMemoryManager* memory);
