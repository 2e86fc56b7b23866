// The payment part of a receipt request, read from the "Payments" and
// "ElectronicPaymentInfo" elements of the host's check package.
#pragma once

#include <string_view>

#include <tinyxml2.h>

#include "formats/document.h"
#include "formats/json_writer.h"
#include "formats/xml_writer.h"
#include "records/call.h"

namespace velto {

// Writes "cash", "card", "prepay", "postpay" and "barter" into request["document"]
// as the texts of the package's <rootName>/Payments attributes, each only when
// non-empty; "card" only while the register works without a bank terminal
// (`equiring` off), since the terminal then reports the card sum itself.
void getPaysSummsFromCheckPackageV12(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                                     Json& request, std::string_view rootName);

// The same sums as members of the request's "document" being written.
void writePaySumsV12(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                     JsonMembers& document, std::string_view rootName);

// A one-element array holding the card-payment details of
// CheckPackage/ElectronicPaymentInfo/ElectronicPayment: "amount", "wayType",
// "ids" and "additional", always all four (empty texts where absent). The caller
// sends it only when "amount" is not empty.
Json makeCardPayments(const Call& call, const tinyxml2::XMLDocument& checkPackage);

// Appends to `fiscprops` one "prop" (tag, value in kopecks) per non-empty sum of
// <rootName>/Payments: Cash 1031, ElectronicPayment 1081 (51081 with a bank
// terminal), AdvancePayment 1215, Credit 1216, CashProvision 1217.
// A sum that is not a decimal number (isDecimalNumber) or does not fit in kopecks refuses the whole
// receipt: false, last error code 3 naming the attribute and its text, and `fiscprops` left
// unchanged, so a receipt is never registered with a payment silently dropped. True otherwise.
bool makePaymentPropsV105(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                          tinyxml2::XMLDocument& request, tinyxml2::XMLElement* fiscprops,
                          std::string_view rootName);
// The same props written into the open "fiscprops" element of a request being
// written; refuses the same sums the same way, before anything is written.
bool writePaymentPropsV105(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                           XMLTextWriter& fiscprops, std::string_view rootName);

}  // namespace velto
