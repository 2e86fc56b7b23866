// Positions, text lines and barcodes of the format 1.05 receipt request.
//
// In this service the driver itself turns prices and amounts into kopecks, so a
// text that is no number, or too large to be one in kopecks, stops the receipt
// here: a fiscal document with a wrong amount cannot be taken back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "receipts/receipt_v105.h"
#include "receipts/tables.h"
#include "records/log.h"
#include "transport/document.h"

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

std::string attribute(const XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

void prop(XMLElement* fiscprops, std::string_view tag, std::string_view value) {
    addXMLTagValue(fiscprops, "prop", tag, value);
}

// A container prop: the tag and the "fiscprops" that holds what it contains.
XMLElement* containerProp(XMLElement* fiscprops, std::string_view tag) {
    return addXMLElement(addXMLTag(fiscprops, "prop", tag), "fiscprops", "");
}

void requireNumber(const std::string& where, const char* name, const std::string& text) {
    if (!isDecimalNumber(text)) {
        throw CheckPackageError(where + ": " + quotedAttribute(name, text) + " не является числом");
    }
}

std::string kopecks(const std::string& where, const char* name, const std::string& text) {
    requireNumber(where, name, text);
    const std::optional<std::int32_t> value = tryGetIntPrice(text);
    if (!value) {
        throw CheckPackageError(where + ": " + quotedAttribute(name, text) +
                                " не помещается в сумму в копейках");
    }
    return std::to_string(*value);
}

// The receipt's agent: the kind with its printed text, then the agent's phones
// and operation. A kind outside the tables still sends the agent's data.
void addAgentProps(XMLElement* fiscprops, const AgentAndPurveyorData& data) {
    writeDebugLog("processcheckpositions agentSign=", data.AgentSign);
    if (!data.AgentSign.empty()) {
        const auto bit = findNamed(agentSignsRegister, data.AgentSign);
        const auto printed = findNamed(agentSigns1C, data.AgentSign);
        if (bit && printed) {
            XMLElement* sign = addXMLTagValue(fiscprops, "prop", "1222", std::to_string(*bit));
            sign->SetText(std::string(*printed).c_str());
        }
        XMLElement* agent = containerProp(fiscprops, "1223");
        prop(agent, "1073", data.PayingAgentPhone);
        prop(agent, "1044", data.PayingAgentOperation);
        prop(agent, "1074", data.ReceivePaymentsOperatorPhone);
    }
    writeDebugLog("agentSign ends");
}

// Always written, empty when the package names no vendor.
void addVendorProps(XMLElement* fiscprops, const AgentAndPurveyorData& data) {
    XMLElement* vendor = containerProp(fiscprops, "1224");
    prop(vendor, "1171", data.VendorPhone);
    prop(vendor, "1225", data.VendorName);
    prop(fiscprops, "1226", data.VendorVATIN);
}

void addAttributeProp(XMLElement* fiscprops, const XMLAttribute& a, const std::string& where) {
    const auto field = findNamed(tagValuesMap, a.Name());
    if (!field) {
        return;
    }
    const std::string value = a.Value();
    switch (*field) {
        case PositionField::Name:
            prop(fiscprops, "1030", value);
            break;
        case PositionField::Quantity:
            // The register reads the host's decimal text itself.
            requireNumber(where, a.Name(), value);
            prop(fiscprops, "1023", value);
            break;
        case PositionField::PriceWithDiscount:
            prop(fiscprops, "1079", kopecks(where, a.Name(), value));
            break;
        case PositionField::AmountWithDiscount:
            prop(fiscprops, "1043", value.empty() ? value : kopecks(where, a.Name(), value));
            break;
        case PositionField::VATRate: {
            const auto code = findNamed(vatRates, value);
            prop(fiscprops, "1199", code ? std::to_string(*code) : value);
            break;
        }
        case PositionField::PaymentMethod:
            prop(fiscprops, "1214", value);
            break;
        case PositionField::CalculationSubject:
            prop(fiscprops, "1212", value);
            break;
        case PositionField::MeasureOfQuantity:
            prop(fiscprops, "1197", value);
            break;
        case PositionField::FractionalQuantity:
            writeDebugLog("GoodCodeData case 14");
            break;
        default:
            break;  // not carried by this service
    }
}

// Marking codes go out as the host wrote them (base64); the register decodes.
void addMarkingCodes(XMLElement* fiscprops, const XMLElement& position) {
    for (const XMLElement* child = position.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string childName = child->Name();
        if (childName == "GoodCodeData") {
            writeDebugLog("GoodCodeData found ");
            for (const XMLAttribute* a = child->FirstAttribute(); a != nullptr; a = a->Next()) {
                writeDebugLog("attr->Name ");
                writeDebugLog(a->Name());
                writeDebugLog("attr->value ");
                writeDebugLog(a->Value());
                if (std::string_view(a->Name()) == "MarkingCode") {
                    prop(fiscprops, "1162", a->Value());
                }
            }
        }
        writeDebugLog("GoodCodeData childName = ", childName);
    }
}

void addPosition(XMLElement* receiptProps, const XMLElement& position,
                 const AgentAndPurveyorData& data, int number) {
    XMLElement* fiscprops = containerProp(receiptProps, "1059");
    addAgentProps(fiscprops, data);
    addVendorProps(fiscprops, data);
    writeDebugLog("before iterate over positions");
    const std::string where = positionPlace(number);
    for (const XMLAttribute* a = position.FirstAttribute(); a != nullptr; a = a->Next()) {
        addAttributeProp(fiscprops, *a, where);
    }
    addMarkingCodes(fiscprops, position);
}

}  // namespace

void processCheckPositions(const XMLDocument& package, XMLDocument&, XMLElement* fiscprops,
                           AgentAndPurveyorData agentAndPurveyorData) {
    const XMLElement& positions = requirePositions(package);
    writeDebugLog("before iterate over elements");
    int number = 0;
    for (const XMLElement* child = positions.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        writeDebugLog("childName=", name);
        if (name == "TextString") {
            // The standard's only attribute of a text line is its Text.
            const XMLAttribute* text = child->FirstAttribute();
            prop(fiscprops, "3005", text != nullptr ? text->Value() : "");
        } else if (name == "Barcode") {
            const auto tag = findNamed(tagValuesMapBarcode, attribute(*child, "BarcodeType"));
            prop(fiscprops, tag.value_or(""), attribute(*child, "Barcode"));
        } else {
            addPosition(fiscprops, *child, agentAndPurveyorData, ++number);
        }
    }
}
