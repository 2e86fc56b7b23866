// The register's registration (GetDataKKT) and what can be done to it
// (OperationFN): registering the fiscal storage, changing the registration
// parameters, closing the fiscal storage. Both register dialects.
#pragma once

#include <cstdint>
#include <string>

#include <tinyxml2.h>

#include "platform/native_api.h"

bool methGetDataKKTv12(tVariant* params, long count, IMemoryManager* memory);
bool methGetDataKKTv105(tVariant* params, long count, IMemoryManager* memory);

bool methOperationFNv12(tVariant* params, long count, IMemoryManager* memory);
bool methOperationFNv105(tVariant* params, long count, IMemoryManager* memory);

// The body of a registration or a change of registration parameters, from the
// host's ParametersFiscal document; the operation type does not enter it. The
// lists of the document (TaxationSystems, RegistrationReasonCode, AgentTypes)
// must have been checked by the caller: an item that is not a code counts as
// nothing here.
std::string makeOperationFNJSONv12(const tinyxml2::XMLDocument& input, std::int32_t operationType);
std::string makeOperationFNJSONv105(const tinyxml2::XMLDocument& input, std::int32_t operationType);
