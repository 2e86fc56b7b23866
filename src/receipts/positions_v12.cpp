// Positions and check-level attribute objects of the format 1.2 receipt request.
//
// Values are copied as the host wrote them: the register reads decimal texts
// itself, and any reformatting here could only lose digits.

#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "receipts/receipt_v12.h"
#include "receipts/tables.h"
#include "records/device.h"
#include "records/log.h"

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

std::string text(const XMLAttribute* attribute) {
    const char* value = attribute->Value();
    return value != nullptr ? value : "";
}

const XMLElement* checkParameters(const XMLDocument& package) {
    const XMLElement* root = package.FirstChildElement("CheckPackage");
    return root != nullptr ? root->FirstChildElement("Parameters") : nullptr;
}

// Logs never fail on bytes that are not UTF-8 (a decoded code may hold any).
std::string forLog(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json phoneList(const std::string& phones) {
    Json list = Json::array();
    for (auto& phone : splitString(phones, ',')) {
        list.push_back(std::move(phone));
    }
    return list;
}

// One attribute of a child element of a FiscalString or of Parameters: the
// member it becomes, copied as text.
struct MemberOf {
    std::string_view attribute;
    std::string_view member;
};

void copyMembers(const XMLElement& element, std::initializer_list<MemberOf> members, Json& target,
                 std::string_view logName) {
    for (const XMLAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        const std::string value = text(a);
        writeDebugLog(logName, " attrName=", name, " attrValue=", value);
        for (const auto& row : members) {
            if (row.attribute == name) {
                target[std::string(row.member)] = value;
            }
        }
    }
}

Json buildCheckLevelObject(const XMLDocument& package, const char* elementName,
                           std::initializer_list<MemberOf> members) {
    Json object = Json::object();
    const XMLElement* parameters = checkParameters(package);
    const XMLElement* element =
        parameters != nullptr ? parameters->FirstChildElement(elementName) : nullptr;
    if (element != nullptr) {
        copyMembers(*element, members, object, elementName);
    }
    return object;
}

void storeWhenNotEmpty(Json& position, const char* member, Json object) {
    if (!object.empty()) {
        position[member] = std::move(object);
    }
}

Json fractionObject(const XMLElement& child) {
    Json fraction = Json::object();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        if (name == "Numerator") {
            fraction["nominator"] = text(a);
        } else if (name == "Denominator") {
            fraction["denominator"] = text(a);
        }
    }
    return fraction;
}

Json agentDataObject(const XMLElement& child) {
    Json agent = Json::object();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        if (name == "AgentPhone") {
            agent["agentPhones"] = phoneList(text(a));
        } else if (name == "AcquirerOperatorPhone") {
            agent["operatorPhones"] = phoneList(text(a));
        } else if (name == "PaymentProcessorPhone") {
            agent["paysOperatorPhones"] = phoneList(text(a));
        } else if (name == "AgentOperation") {
            agent["bankOperation"] = text(a);
        } else if (name == "AcquirerOperatorName") {
            agent["operatorName"] = text(a);
        } else if (name == "AcquirerOperatorAddress") {
            agent["operatorAddress"] = text(a);
        } else if (name == "AcquirerOperatorINN") {
            agent["operatorINN"] = text(a);
        }
    }
    return agent;
}

// The vendor's INN belongs to the position itself in the register's request,
// not to "providerData".
void addVendorData(const XMLElement& child, Json& position) {
    Json provider = Json::object();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        const std::string value = text(a);
        writeDebugLog("VendorData attrName=", name, " attrValue=", value);
        if (name == "VendorPhone") {
            provider["phones"] = phoneList(value);
        } else if (name == "VendorName") {
            provider["name"] = value;
        } else if (name == "VendorINN") {
            position["providerInn"] = value;
        }
    }
    storeWhenNotEmpty(position, "providerData", std::move(provider));
}

// The register takes one product code per position; of several the last wins.
Json productCodeObject(const XMLElement& child) {
    Json code = Json::object();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string name = a->Name();
        const std::string value = text(a);
        writeDebugLog("goodcodedata attrName=", name, " attrValue=", value);
        if (const auto tag = findNamed(goodCodes, name)) {
            code["type"] = *tag;
            code["data"] = base64Decode(value);
        }
    }
    return code;
}

void addChildElements(const XMLElement& fiscalString, Json& position) {
    for (const XMLElement* child = fiscalString.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        writeLog("internalChildName=" + std::string(name));
        if (name == "FractionalQuantity") {
            storeWhenNotEmpty(position, "fraction", fractionObject(*child));
        } else if (name == "AgentData") {
            storeWhenNotEmpty(position, "agentData", agentDataObject(*child));
        } else if (name == "VendorData") {
            addVendorData(*child, position);
        } else if (name == "GoodCodeData") {
            storeWhenNotEmpty(position, "productCode", productCodeObject(*child));
        } else if (name == "IndustryAttribute") {
            Json industry = Json::object();
            copyMembers(*child,
                        {{"IdentifierFOIV", "fedId"},
                         {"DocumentDate", "date"},
                         {"DocumentNumber", "docNumber"},
                         {"AttributeValue", "value"}},
                        industry, "IndustryAttribute");
            storeWhenNotEmpty(position, "industryProperties", std::move(industry));
        }
    }
}

// Copies the stored check result of the position's code, when the register was
// asked about exactly this code earlier.
void attachLabelCheckResult(const std::string& markingCode, Json& position) {
    if (auto found = currentDevice().findCheckResult(base64Decode(markingCode))) {
        writeLog("labelsCheckResults found mark=" + markingCode);
        position["labelCheckResult"] = std::move(*found);
    } else {
        writeLog("labelCheckResult NOT found mark=" + markingCode);
    }
}

// Returns whether the position carries a marking code.
bool addAttributes(const XMLElement& fiscalString, Json& position) {
    bool marked = false;
    for (const XMLAttribute* a = fiscalString.FirstAttribute(); a != nullptr; a = a->Next()) {
        const auto field = findNamed(tagValuesMap, a->Name());
        if (!field) {
            continue;
        }
        const std::string value = text(a);
        switch (*field) {
            case PositionField::Name:
                position["name"] = value;
                break;
            case PositionField::Quantity:
                position["quantity"] = value;
                break;
            case PositionField::PriceWithDiscount:
                position["price"] = value;
                break;
            case PositionField::AmountWithDiscount:
                position["cost"] = value;
                break;
            case PositionField::VATRate:
                if (const auto code = findNamed(vatRates, value)) {
                    position["vatRate"] = *code;
                }
                break;
            case PositionField::VATAmount:
                // "0" is how the host says "no VAT amount"; "0.00" is a real zero.
                if (value == "0") {
                    writeLog("VATAmount=0");
                } else if (!value.empty()) {
                    position["costVat"] = value;
                }
                break;
            case PositionField::PaymentMethod:
                position["paymentType"] = value;
                break;
            case PositionField::CalculationSubject:
                position["type"] = value;
                break;
            case PositionField::CalculationAgent:
                if (const auto code = agentCode(value)) {
                    position["agentFlag"] = std::ldexp(1.0, *code);
                }
                break;
            case PositionField::MeasureOfQuantity:
                position["unit"] = value;
                break;
            case PositionField::MarkingCode:
                marked = true;
                attachLabelCheckResult(value, position);
                break;
            case PositionField::CountryOfOrigin:
                position["countryCode"] = value;
                break;
            case PositionField::CustomsDeclaration:
                position["declarationNumber"] = value;
                break;
            case PositionField::AdditionalAttribute:
                position["additionalParam"] = value;
                break;
            case PositionField::ExciseAmount:
                position["exciseTax"] = value;
                break;
            case PositionField::DiscountAmount:
            case PositionField::Department:
            case PositionField::FractionalQuantity:
                break;
        }
    }
    return marked;
}

// One walk over the FiscalStrings, each position built once and put into the
// list its marking code decides.
CheckPositions buildCheckPositions(const XMLDocument& package) {
    CheckPositions lists{Json::array(), Json::array()};
    const XMLElement* root = package.FirstChildElement("CheckPackage");
    const XMLElement* positions = root != nullptr ? root->FirstChildElement("Positions") : nullptr;
    if (positions == nullptr) {
        return lists;
    }
    for (const XMLElement* element = positions->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        // Text lines and barcodes are printed by the format 1.05 service only.
        if (std::string_view(element->Name()) != "FiscalString") {
            continue;
        }
        writeDebugLog("found fiscalString");
        Json position = Json::object();
        const bool marked = addAttributes(*element, position);
        addChildElements(*element, position);
        (marked ? lists.labeled : lists.unlabeled).push_back(std::move(position));
    }
    return lists;
}

}  // namespace

Json processCheckPositions(const XMLDocument& package, bool labeled) {
    CheckPositions lists = buildCheckPositions(package);
    return std::move(labeled ? lists.labeled : lists.unlabeled);
}

CheckPositions processBothCheckPositions(const XMLDocument& package) {
    // The receipt's log shows the walk once for each list; the second time its
    // entries are written again rather than made again.
    LogReplay replay;
    CheckPositions lists = buildCheckPositions(package);
    replay.writeAgain();
    return lists;
}

Json makeBuyerInfoJSON(const XMLDocument& package) {
    Json object = buildCheckLevelObject(package, "CustomerDetail",
                                        {{"Info", "name"},
                                         {"INN", "inn"},
                                         {"DateOfBirth", "birthDay"},
                                         {"Citizenship", "citizenship"},
                                         {"DocumentTypeCode", "docCode"},
                                         {"DocumentData", "docData"},
                                         {"Address", "address"}});
    if (debugLogWanted()) {
        writeLog("buyerInfoObject=" + forLog(object));
    }
    return object;
}

Json makeIndustryAttributeJSON(const XMLDocument& package) {
    Json object = buildCheckLevelObject(package, "IndustryAttribute",
                                        {{"IdentifierFOIV", "fedId"},
                                         {"DocumentDate", "date"},
                                         {"DocumentNumber", "docNumber"},
                                         {"AttributeValue", "value"}});
    if (debugLogWanted()) {
        writeLog("outputObject=" + forLog(object));
    }
    return object;
}

Json makeOperationalAttributeJSON(const XMLDocument& package) {
    Json object = buildCheckLevelObject(
        package, "OperationalAttribute",
        {{"DateTime", "dt"}, {"OperationID", "code"}, {"OperationData", "data"}});
    if (debugLogWanted()) {
        writeLog("outputObject=" + forLog(object));
    }
    return object;
}

Json makeCorrectionDataJSON(const XMLDocument& package) {
    Json object = Json::object();
    const XMLElement* parameters = checkParameters(package);
    const XMLElement* correction =
        parameters != nullptr ? parameters->FirstChildElement("CorrectionData") : nullptr;
    if (correction != nullptr) {
        for (const XMLAttribute* a = correction->FirstAttribute(); a != nullptr; a = a->Next()) {
            const std::string name = a->Name();
            const std::string value = text(a);
            writeDebugLog("CorrectionData attrName=", name, " attrValue=", value);
            if (name == "Date") {
                object["date"] = value;
            } else if (name == "Type") {
                // The host writes 0 for a correction made on the seller's own
                // initiative; the register asks whether it was one.
                object["isIndependent"] = value == "0" ? "1" : "0";
            } else if (name == "Number") {
                object["docNumber"] = value;
            }
        }
    }
    if (debugLogWanted()) {
        writeLog("outputObject=" + forLog(object));
    }
    return object;
}
