// ProcessCorrectionCheck. A correction receipt is an ordinary format 1.2 receipt
// whose package carries CorrectionData, sent to the register's correction
// service. The method table sends it here whatever the dialect: corrections
// always go to the format 1.2 service.

#include "receipts/receipt_v12.h"

namespace velto {

Outcome methProcessCorrectionCheckv12(const Call& call, bool notPrint, std::string package) {
    writeDebugLog(call, "methProcessCorrectionCheckv12 entry");
    return registerReceiptV12(call, notPrint, std::move(package),
                              {.operationName = "ProcessCheckCorrection",
                               .servicePath = "/api012/v1/correction.json",
                               .notPrintLog = "methProcessCorrectionCheckv12 entry notPrint=",
                               .inputLog = "methProcessCorrectionCheckv12 entry inputDocStr = ",
                               .parseLog = {},
                               .docOutLog = "ProcessCheckCorrection docOut="});
}

}  // namespace velto
