// The register's registration (GetDataKKT) and what can be done to it
// (OperationFN): registering the fiscal storage, changing the registration
// parameters, closing the fiscal storage. Both register dialects.
#pragma once

#include <cstdint>
#include <string>

#include <tinyxml2.h>

#include <string_view>

#include "records/call.h"

namespace velto {

// The registration data document out.
Outcome methGetDataKKTv12(const Call& call);
Outcome methGetDataKKTv105(const Call& call);

// The operation types: a registration and a change of its parameters send the
// host's ParametersFiscal document; a closing of the fiscal storage sends
// nothing of it, and any other type sends nothing at all. The document of the
// types that do not send it is only shown in the log.
constexpr bool operationSendsDocument(std::int32_t operationType) {
    return operationType == 1 || operationType == 2;
}

// The operation type and the host's ParametersFiscal document in.
bool methOperationFNv12(const Call& call, std::int32_t operationType, std::string_view input);
bool methOperationFNv105(const Call& call, std::int32_t operationType, std::string_view input);

// The body of a registration or a change of registration parameters, from the
// host's ParametersFiscal document; the operation type does not enter it. The
// lists of the document (TaxationSystems, RegistrationReasonCode, AgentTypes)
// must have been checked by the caller: an item that is not a code counts as
// nothing here.
std::string makeOperationFNJSONv12(const Call& call, const tinyxml2::XMLDocument& input,
                                   std::int32_t operationType);
std::string makeOperationFNJSONv105(const Call& call, const tinyxml2::XMLDocument& input,
                                    std::int32_t operationType);

}  // namespace velto
