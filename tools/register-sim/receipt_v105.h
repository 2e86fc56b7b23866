// The receipt request of the format 1.05 service ("/fiscalcheck.xml"), read
// into the register's own terms.
#pragma once

#include <string>

#include "register.h"

namespace sim {

struct ReceiptV105 {
    ReceiptRequest receipt;
    int markingCodes = 0;  // 1162 props of the positions
    int printedLines = 0;  // text lines (3005) and barcodes
};

// The settlement kind is prop 1054, or the request's "type" when 1054 is
// empty; the payments are props 1031, 1081/51081, 1215, 1216 and 1217; each
// 1059 container is a position whose cost is prop 1043, or price (1079) times
// quantity (1023) when 1043 is empty. Refused: a body that is no XML, money
// that is not whole kopecks, a quantity that is no number, a position without
// any way to its cost, an empty marking code.
Outcome<ReceiptV105> readReceiptV105(const std::string& body);

}  // namespace sim
