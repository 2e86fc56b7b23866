// Receipts of the register's format 1.05 service: the host's check package
// becomes one XML request of "prop" elements (fiscal tag and value, money in
// kopecks), the register's answer becomes the standard's DocumentOutputParameters.
#pragma once

#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "formats/xml_writer.h"
#include "receipts/check_package.h"
#include "records/call.h"

namespace velto {

// The agent and vendor data of the whole receipt, read once from
// CheckPackage/Parameters and written into every position (empty texts where the
// package has none).
struct AgentAndPurveyorData {
    std::string AgentSign;                     // Parameters
    std::string PayingAgentOperation;          // Parameters/AgentData
    std::string PayingAgentPhone;              // Parameters/AgentData
    std::string ReceivePaymentsOperatorPhone;  // Parameters/AgentData
    std::string VendorPhone;                   // Parameters/VendorData
    std::string VendorName;                    // Parameters/VendorData
    std::string VendorVATIN;                   // Parameters/VendorData
};

// Writes the package's Positions, in their order, into the receipt's open
// `fiscprops` element:
// a TextString as prop 3005, a Barcode as the prop of its kind, every other
// element as a position: container prop 1059 with the agent and vendor props,
// one prop per known attribute (price and amount in kopecks) and a 1162 prop per
// marking code. Throws CheckPackageError for a quantity or an amount that is no
// number or does not fit in kopecks.
void processCheckPositions(const Call& call, const tinyxml2::XMLDocument& package,
                           XMLTextWriter& fiscprops,
                           const AgentAndPurveyorData& agentAndPurveyorData);

// The request text for fiscalcheck.xml, under `sessionId`. Throws
// CheckPackageError for a package that must not be sent.
std::string makeProcessCheckXML(const Call& call, bool notPrint,
                                const tinyxml2::XMLDocument& package, std::string_view sessionId);

// DocumentOutputParameters from the "fiscprops" of a successful answer; a prop
// that is missing (or no "fiscprops" at all) leaves its attribute empty.
std::string makeCheckDocOutV105(const tinyxml2::XMLElement* fiscprops);

// ProcessCheck with the format 1.05 service: whether the receipt is only
// electronic, and the host's check package in; DocumentOutputParameters out.
Outcome methProcessCheckv105(const Call& call, bool notPrint, std::string package);

}  // namespace velto
