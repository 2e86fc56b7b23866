// What every receipt demands of the host's check package before anything is
// sent, whichever service registers it: a receipt on the register cannot be
// taken back, so a package that the register could read otherwise than the
// cashier meant is refused here.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "records/call.h"

namespace velto {

// A check package that cannot be sent as it stands: a missing element, or a value
// the register would misread. Raised while the request is being built and turned
// into a refusal (code 3) before anything reaches the register; the text names the
// element or the attribute and its value.
class CheckPackageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// name="value", the way refusals quote what the host wrote.
std::string quotedAttribute(std::string_view name, std::string_view value);

// The Positions element of a package with the root "CheckPackage"; throws
// for anything else.
const tinyxml2::XMLElement& requirePositions(const tinyxml2::XMLDocument& package);

// Throws unless `value` is empty or a decimal number (isDecimalNumber): an
// amount, a quantity or a payment sum. `where` starts the refusal text.
void requireAmount(std::string_view where, std::string_view name, std::string_view value);

// "позиция FiscalString <number>", counted from 1: where a refusal of a position points.
std::string positionPlace(int number);

// The agent kinds of the driver standard (bank payment agent 0 ... agent 6); a
// position sends its kind as the bit 2^code.
inline constexpr int kMaxAgentCode = 6;
// The code of a CalculationAgent text: its leading decimal number (blanks and a
// sign before it are accepted, anything after it is ignored), when that is 0 to
// kMaxAgentCode.
std::optional<int> agentCode(std::string_view text);

// ---- A receipt whose answer was lost (ReceiptDoubt, records/session.h).

// What the host asked for, as one number: the method, the printing flag and the
// package as the host wrote it.
std::uint64_t receiptInputDigest(std::string_view operation, bool notPrint,
                                 std::string_view package);
// The request the receipt goes with when the host asks for the one whose answer
// was lost: as it went, with its identifier; the repeat is logged. Otherwise
// nothing, and the doubt about any other receipt ends.
std::optional<ReceiptDoubt::Request> repeatAfterLostAnswer(const Call& call,
                                                           std::string_view operation,
                                                           std::uint64_t input);
// Keeps the request whose answer was lost or could not be read, and puts the
// remark for a receipt into the last error: the same receipt may be asked for
// again. False.
bool keepAfterLostAnswer(const Call& call, std::string_view operation,
                         ReceiptDoubt::Request request);

// The taxation systems of the driver standard: 0 (general) to 5 (patent).
inline constexpr int kMaxTaxationSystem = 5;
// CheckPackage/Parameters "TaxationSystem": its leading decimal number; 0 when the
// attribute is absent, empty or does not begin with a number. Throws when the
// number is outside 0 to kMaxTaxationSystem.
int taxationSystem(const tinyxml2::XMLDocument& package);

}  // namespace velto
