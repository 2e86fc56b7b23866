// ReportCurrentStatusOfSettlements: the register's report on the state of
// settlements (shift, report time, documents not yet passed on to the fiscal
// data operator). The report exists only at the format 1.2 service, which
// serves it whatever dialect the driver speaks otherwise.
#pragma once

#include <string_view>

#include "records/call.h"

namespace velto {

// The host's input document (only logged) in, the report out.
Outcome methReportCurrentStatusOfSettlementsv12(const Call& call, std::string_view input);

}  // namespace velto
