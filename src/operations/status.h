// GetCurrentStatus: the register's shift state, counters and backlog of fiscal
// documents not yet passed on to the fiscal data operator.
#pragma once

#include <string>

#include <tinyxml2.h>

#include "records/call.h"

namespace velto {

// The status document out.
Outcome methGetCurrentStatusv12(const Call& call);
Outcome methGetCurrentStatusv105(const Call& call);

// "/cashboxstatus.xml?" with the client identifier when one is set.
std::string cashboxStatus105Path(const Call& call);

// CashBalance, BacklogDocumentsCounter, BacklogDocumentFirstNumber and, when its
// date reads, BacklogDocumentFirstDateTime from a 1.05 status answer. The close
// shift reports the same fields the same way.
void setStatus105CashAndBacklog(const tinyxml2::XMLDocument& status,
                                tinyxml2::XMLElement* parameters);

}  // namespace velto
