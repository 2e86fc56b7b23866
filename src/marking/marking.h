// Checking product marking codes before a sale.
//
// The register's answer to each check is kept, in the record of that register
// (records/session.h), for the receipt that follows: a marked position of a
// format 1.2 receipt carries the check result of its own code, looked up by
// the decoded code text.
#pragma once

#include <string_view>

#include "formats/document.h"
#include "platform/text.h"
#include "records/call.h"

namespace velto {

// Host methods; format 1.2 only. The device ids are only shown in the log.
bool methOpenSessionRegistrationKM(const Call& call, std::string_view deviceId);
bool methCloseSessionRegistrationKM(const Call& call, std::string_view deviceId);
// Every RequestKM starts by forgetting the last result, even one whose own
// document then cannot be read: GetProcessingKMResult must never report a
// result of an earlier request for it.
void forgetLastProcessingKMResult(const Call& call);
// The host's RequestKM document in, its ProcessingKMResult document out.
Outcome methRequestKM(const Call& call, std::string_view requestData);
// The ProcessingKMResult of the last RequestKM that the register answered;
// empty when there is none.
WideString methGetProcessingKMResult(const Call& call);
void methConfirmKM(const Call& call, std::string_view deviceId, std::string_view guid,
                   std::string_view confirmationType);

}  // namespace velto
