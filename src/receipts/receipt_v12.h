// Receipts of the register's format 1.2 service: the host's check package
// becomes one JSON request, the register's answer becomes the standard's
// DocumentOutputParameters.
#pragma once

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <tinyxml2.h>

#include "formats/document.h"
#include "receipts/check_package.h"
#include "records/call.h"

namespace velto {

// ---- Positions and the check-level attribute objects.

// The log entries of a walk over the positions, kept in their order: the
// receipt's log shows the walk where the positions take their place in the
// request, and twice over, as the unlabeled and the labeled list.
class WalkLog {
  public:
    // Debug entries are kept when the call's debugOutput is on.
    explicit WalkLog(const Call& call) : debug_(call.debug()) {}
    // An entry that is always written (writeLog).
    void add(std::string_view message);
    // Only when debugOutput is on (writeDebugLog).
    template <class... Parts>
    void debug(std::string_view first, const Parts&... rest);
    // Each entry as its writer would have written it, in their order.
    void write() const;

  private:
    void keep(std::initializer_list<std::string_view> parts, bool joined);
    // The messages one after the other, and where each ends: its end times two,
    // plus one for a message given in parts.
    std::string messages_;
    std::vector<std::size_t> ends_;
    bool debug_;
};

template <class... Parts>
void WalkLog::debug(std::string_view first, const Parts&... rest) {
    if (debug_) {
        keep({first, std::string_view(rest)...}, sizeof...(rest) > 0);
    }
}

// The FiscalStrings of CheckPackage/Positions, in package order: with `labeled`
// the ones that carry a MarkingCode (each with the stored check result of its
// code attached when there is one), otherwise all the others. Logs the walk.
Json processCheckPositions(const Call& call, const tinyxml2::XMLDocument& package, bool labeled);
// The two lists as the request's text: each the positions' objects separated
// by commas, without the brackets.
struct CheckPositionTexts {
    std::string unlabeled;
    std::string labeled;
    // What stopped the writing of a position, if anything did: raised where the
    // positions take their place in the request.
    std::exception_ptr unwritten;
};
// One walk that checks each FiscalString with `check` (its number counted from
// 1), which throws CheckPackageError for the first that must not be sent, and
// writes it into its list; the positions after one whose writing failed are
// only checked. The walk's entries go to `log`.
using PositionCheck = void (*)(const tinyxml2::XMLElement& fiscalString, int number);
CheckPositionTexts writeCheckedPositions(const Call& call, const tinyxml2::XMLDocument& package,
                                         PositionCheck check, WalkLog& log);

// Each reads the first element of its name under CheckPackage/Parameters and
// gives an empty object when there is none or it carries nothing.
Json makeBuyerInfoJSON(const Call& call, const tinyxml2::XMLDocument& package);  // CustomerDetail
Json makeIndustryAttributeJSON(const Call& call,
                               const tinyxml2::XMLDocument& package);  // IndustryAttribute
Json makeOperationalAttributeJSON(const Call& call,
                                  const tinyxml2::XMLDocument& package);  // OperationalAttribute
Json makeCorrectionDataJSON(const Call& call,
                            const tinyxml2::XMLDocument& package);  // CorrectionData

// ---- The receipt request and its answer.

// The compact request text for receipt.json and correction.json. Throws
// CheckPackageError for a package that must not be sent.
std::string makeProcessCheckJSON(const Call& call, const tinyxml2::XMLDocument& package);

// DocumentOutputParameters from a successful answer; missing fields read as 0 or
// empty.
std::string makeCheckDocOutV12(const Json& answer);

// ---- Host methods.

// ProcessCheck with the format 1.2 service: whether the receipt is only
// electronic, and the host's check package in; DocumentOutputParameters out.
Outcome methProcessCheckv12(const Call& call, bool notPrint, std::string package);
// ProcessCorrectionCheck: always the format 1.2 service, whatever the dialect.
Outcome methProcessCorrectionCheckv12(const Call& call, bool notPrint, std::string package);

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
Outcome registerReceiptV12(const Call& call, bool notPrint, std::string package,
                           const ReceiptRoute& route);

}  // namespace velto
