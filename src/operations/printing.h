// What the register prints or does with its drawer on the host's request: the X
// report, cash put in or taken out, a copy of a fiscal document and a
// non-fiscal text document. None of them hands a document back to the host.
#pragma once

#include <string>

#include <tinyxml2.h>

#include "platform/native_api.h"

// The X report is always printed; the host's two parameters are not read.
bool methPrintXReportv12();
bool methPrintXReportv105();

// Both dialects: P[1] the host's input document (only logged), P[2] the amount,
// an introduction when it is zero or more, a payout of its magnitude otherwise.
bool methCashInOutcome(tVariant* params, long count, IMemoryManager* memory);

// Both dialects (the copy is always asked of the format 1.2 service): P[1] the
// number of the fiscal document.
bool methPrintCheckCopyv12(tVariant* params, long count, IMemoryManager* memory);

// P[1] the host's text document ("Document"/"Positions").
bool methPrintTextDocumentv12(tVariant* params, long count, IMemoryManager* memory);
bool methPrintTextDocumentv105(tVariant* params, long count, IMemoryManager* memory);

// The register's markup for the positions of a text document, in their order:
// "[left]text[/left]" for a TextString, "[qrcode]content[/qrcode]" for a Barcode
// (its base64 value decoded; every barcode is printed as a QR code). Other
// elements give nothing; without "Document"/"Positions" the markup is empty.
std::string processPrintDocPositions(const tinyxml2::XMLDocument& document);
