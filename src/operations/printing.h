// What the register prints or does with its drawer on the host's request: the X
// report, cash put in or taken out, a copy of a fiscal document and a
// non-fiscal text document. None of them hands a document back to the host.
#pragma once

#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "records/call.h"

namespace velto {

// The X report is always printed; the host's two parameters are not read.
bool methPrintXReportv12(const Call& call);
bool methPrintXReportv105(const Call& call);

// Both dialects: the host's input document (only logged) and the amount, an
// introduction when it is zero or more, a payout of its magnitude otherwise.
bool methCashInOutcome(const Call& call, std::string_view requestData, double amount);

// Both dialects (the copy is always asked of the format 1.2 service): the
// number of the fiscal document.
bool methPrintCheckCopyv12(const Call& call, std::string_view checkNumber);

// The host's text document ("Document"/"Positions").
bool methPrintTextDocumentv12(const Call& call, std::string_view document);
bool methPrintTextDocumentv105(const Call& call, std::string_view document);

// The register's markup for the positions of a text document, in their order:
// "[left]text[/left]" for a TextString, "[qrcode]content[/qrcode]" for a Barcode
// (its base64 value decoded; every barcode is printed as a QR code). Other
// elements give nothing; without "Document"/"Positions" the markup is empty.
std::string processPrintDocPositions(const Call& call, const tinyxml2::XMLDocument& document);

}  // namespace velto
