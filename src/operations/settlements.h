// ReportCurrentStatusOfSettlements: the register's report on the state of
// settlements (shift, report time, documents not yet passed on to the fiscal
// data operator). The report exists only at the format 1.2 service, which
// serves it whatever dialect the driver speaks otherwise.
#pragma once

#include "platform/native_api.h"

bool methReportCurrentStatusOfSettlementsv12(tVariant* params, long count, IMemoryManager* memory);
