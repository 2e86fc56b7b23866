// The host methods' side of the driver methods (component/method_table.cpp
// names one per cell of its table): each reads the host's arguments, calls its
// driver method with plain values and writes what that hands back.
#pragma once

#include "component/method_table.h"

namespace velto {

bool adaptGetVersion(Call& call, const HostCall& host);
bool adaptInterfaceRevision(Call& call, const HostCall& host);
bool adaptGetDescription(Call& call, const HostCall& host);
bool adaptGetLastError(Call& call, const HostCall& host);
bool adaptGetParameters(Call& call, const HostCall& host);
bool adaptSetParameter(Call& call, const HostCall& host);
bool adaptOpen(Call& call, const HostCall& host);
bool adaptClose(Call& call, const HostCall& host);
bool adaptDeviceTest(Call& call, const HostCall& host);
bool adaptGetAdditionalActions(Call& call, const HostCall& host);
bool adaptDoAdditionalAction(Call& call, const HostCall& host);
bool adaptGetDataKKT12(Call& call, const HostCall& host);
bool adaptGetDataKKT105(Call& call, const HostCall& host);
bool adaptOperationFN12(Call& call, const HostCall& host);
bool adaptOperationFN105(Call& call, const HostCall& host);
bool adaptOpenShift12(Call& call, const HostCall& host);
bool adaptOpenShift105(Call& call, const HostCall& host);
bool adaptCloseShift12(Call& call, const HostCall& host);
bool adaptCloseShift105(Call& call, const HostCall& host);
bool adaptProcessCheck12(Call& call, const HostCall& host);
bool adaptProcessCheck105(Call& call, const HostCall& host);
bool adaptProcessCorrectionCheck(Call& call, const HostCall& host);
bool adaptPrintTextDocument12(Call& call, const HostCall& host);
bool adaptPrintTextDocument105(Call& call, const HostCall& host);
bool adaptCashInOutcome(Call& call, const HostCall& host);
bool adaptPrintXReport12(Call& call, const HostCall& host);
bool adaptPrintXReport105(Call& call, const HostCall& host);
bool adaptPrintCheckCopy(Call& call, const HostCall& host);
bool adaptGetCurrentStatus12(Call& call, const HostCall& host);
bool adaptGetCurrentStatus105(Call& call, const HostCall& host);
bool adaptSettlementsReport(Call& call, const HostCall& host);
bool adaptGetLineLength(Call& call, const HostCall& host);
bool adaptOpenSessionRegistrationKM(Call& call, const HostCall& host);
bool adaptCloseSessionRegistrationKM(Call& call, const HostCall& host);
bool adaptRequestKM(Call& call, const HostCall& host);
bool adaptGetProcessingKMResult(Call& call, const HostCall& host);
bool adaptConfirmKM(Call& call, const HostCall& host);
bool adaptEquipmentParameters(Call& call, const HostCall& host);
bool adaptConnectEquipment(Call& call, const HostCall& host);
bool adaptDisconnectEquipment(Call& call, const HostCall& host);
bool adaptEquipmentTest(Call& call, const HostCall& host);
bool adaptSetApplicationInformation(Call& call, const HostCall& host);

}  // namespace velto
