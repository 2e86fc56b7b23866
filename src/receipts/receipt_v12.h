// Receipts of the register's format 1.2 service: the host's check package
// becomes one JSON request, the register's answer becomes the standard's
// DocumentOutputParameters.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "platform/native_api.h"
#include "receipts/check_package.h"
#include "transport/document.h"

// ---- Positions and the check-level attribute objects.

// The FiscalStrings of CheckPackage/Positions, in package order: with `labeled`
// the ones that carry a MarkingCode (each with the stored check result of its
// code attached when there is one), otherwise all the others.
Json processCheckPositions(const tinyxml2::XMLDocument& package, bool labeled);
// Both lists at once, with the log entries of two calls of processCheckPositions
// (first the one for the unlabeled list).
struct CheckPositions {
    Json unlabeled;
    Json labeled;
};
CheckPositions processBothCheckPositions(const tinyxml2::XMLDocument& package);
// The same two lists as the request's text: each the positions' objects
// separated by commas, without the brackets; logged the same way.
struct CheckPositionTexts {
    std::string unlabeled;
    std::string labeled;
    // What stopped the writing of a position, if anything did: raised where the
    // positions take their place in the request.
    std::exception_ptr unwritten;
};
CheckPositionTexts writeBothCheckPositions(const tinyxml2::XMLDocument& package);
// One walk that checks each FiscalString with `check` (its number counted from
// 1), which throws CheckPackageError for the first that must not be sent, and
// writes it into its list; the positions after one whose writing failed are
// only checked. Logs the walk once.
using PositionCheck = void (*)(const tinyxml2::XMLElement& fiscalString, int number);
CheckPositionTexts writeCheckedPositions(const tinyxml2::XMLDocument& package, PositionCheck check);

// Each reads the first element of its name under CheckPackage/Parameters and
// gives an empty object when there is none or it carries nothing.
Json makeBuyerInfoJSON(const tinyxml2::XMLDocument& package);             // CustomerDetail
Json makeIndustryAttributeJSON(const tinyxml2::XMLDocument& package);     // IndustryAttribute
Json makeOperationalAttributeJSON(const tinyxml2::XMLDocument& package);  // OperationalAttribute
Json makeCorrectionDataJSON(const tinyxml2::XMLDocument& package);        // CorrectionData

// ---- The receipt request and its answer.

// The compact request text for receipt.json and correction.json. Throws
// CheckPackageError for a package that must not be sent.
std::string makeProcessCheckJSON(const tinyxml2::XMLDocument& package);

// DocumentOutputParameters from a successful answer; missing fields read as 0 or
// empty.
std::string makeCheckDocOutV12(const Json& answer);

// ---- Host methods.

// ProcessCheck with the format 1.2 service.
bool methProcessCheckv12(tVariant* params, long count, IMemoryManager* memory);
// ProcessCorrectionCheck: always the format 1.2 service, whatever the dialect.
bool methProcessCorrectionCheckv12(tVariant* params, long count, IMemoryManager* memory);

// What differs between the two receipt methods; the rest of the way is shared.
struct ReceiptRoute {
    std::string_view operationName;  // names the failure in the last error
    std::string_view servicePath;    // without the query
    // Log line prefixes of the method.
    std::string_view notPrintLog;
    std::string_view inputLog;
    std::string_view parseLog;  // empty: the parse result is not logged
    std::string_view docOutLog;
};
bool registerReceiptV12(tVariant* params, long count, IMemoryManager* memory,
                        const ReceiptRoute& route);
