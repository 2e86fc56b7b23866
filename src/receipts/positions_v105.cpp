// Positions, text lines and barcodes of the format 1.05 receipt request.
//
// In this service the driver itself turns prices and amounts into kopecks, so a
// text that is no number, or too large to be one in kopecks, stops the receipt
// here: a fiscal document with a wrong amount cannot be taken back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/document.h"
#include "receipts/receipt_v105.h"
#include "receipts/tables.h"
#include "records/call.h"

namespace velto {

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

std::string attribute(const XMLElement& element, const char* name) {
    const char* value = element.Attribute(name);
    return value != nullptr ? value : "";
}

void prop(XMLTextWriter& fiscprops, const char* tag, const char* value) {
    fiscprops.open("prop");
    fiscprops.attribute("tag", tag);
    fiscprops.attribute("value", value);
    fiscprops.close();
}

void prop(XMLTextWriter& fiscprops, const char* tag, const std::string& value) {
    prop(fiscprops, tag, value.c_str());
}

// A container prop: the tag and the "fiscprops" that holds what it contains,
// left open for its content; closeContainerProp ends both.
void openContainerProp(XMLTextWriter& fiscprops, const char* tag) {
    fiscprops.open("prop");
    fiscprops.attribute("tag", tag);
    fiscprops.open("fiscprops");
    fiscprops.text("");
}

void closeContainerProp(XMLTextWriter& fiscprops) {
    fiscprops.close();
    fiscprops.close();
}

void requireNumber(const std::string& where, const char* name, std::string_view text) {
    if (!isDecimalNumber(text)) {
        throw CheckPackageError(where + ": " + quotedAttribute(name, text) + " не является числом");
    }
}

std::string kopecks(const std::string& where, const char* name, std::string_view text) {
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
void addAgentProps(XMLTextWriter& fiscprops, const AgentAndPurveyorData& data) {
    if (!data.AgentSign.empty()) {
        const auto bit = findNamed(agentSignsRegister, data.AgentSign);
        const auto printed = findNamed(agentSigns1C, data.AgentSign);
        if (bit && printed) {
            fiscprops.open("prop");
            fiscprops.attribute("tag", "1222");
            fiscprops.attribute("value", std::to_string(*bit));
            fiscprops.text(std::string(*printed));
            fiscprops.close();
        }
        openContainerProp(fiscprops, "1223");
        prop(fiscprops, "1073", data.PayingAgentPhone);
        prop(fiscprops, "1044", data.PayingAgentOperation);
        prop(fiscprops, "1074", data.ReceivePaymentsOperatorPhone);
        closeContainerProp(fiscprops);
    }
}

// Always written, empty when the package names no vendor.
void addVendorProps(XMLTextWriter& fiscprops, const AgentAndPurveyorData& data) {
    openContainerProp(fiscprops, "1224");
    prop(fiscprops, "1171", data.VendorPhone);
    prop(fiscprops, "1225", data.VendorName);
    closeContainerProp(fiscprops);
    prop(fiscprops, "1226", data.VendorVATIN);
}

void addAttributeProp(const Call& call, XMLTextWriter& fiscprops, const XMLAttribute& a,
                      const std::string& where) {
    const auto field = findNamed(tagValuesMap, a.Name());
    if (!field) {
        return;
    }
    const char* const value = a.Value();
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
            prop(fiscprops, "1043",
                 *value == '\0' ? std::string() : kopecks(where, a.Name(), value));
            break;
        case PositionField::VATRate: {
            const auto code = findNamed(vatRates, value);
            prop(fiscprops, "1199", code ? std::to_string(*code) : std::string(value));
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
            writeDebugLog(call, "GoodCodeData case 14");
            break;
        default:
            break;  // not carried by this service
    }
}

// Marking codes go out as the host wrote them (base64); the register decodes.
void addMarkingCodes(const Call& call, XMLTextWriter& fiscprops, const XMLElement& position) {
    for (const XMLElement* child = position.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string_view childName = child->Name();
        if (childName == "GoodCodeData") {
            writeDebugLog(call, "GoodCodeData found ");
            for (const XMLAttribute* a = child->FirstAttribute(); a != nullptr; a = a->Next()) {
                writeDebugLog(call, "attr->Name ");
                writeDebugLog(call, a->Name());
                writeDebugLog(call, "attr->value ");
                writeDebugLog(call, a->Value());
                if (std::string_view(a->Name()) == "MarkingCode") {
                    prop(fiscprops, "1162", a->Value());
                }
            }
        }
        writeDebugLog(call, "GoodCodeData childName = ", childName);
    }
}

// `shared`: the receipt's agent and vendor props as the first position wrote
// them; every position carries the same, at the same place, so the others copy
// them.
void addPosition(const Call& call, XMLTextWriter& fiscprops, const XMLElement& position,
                 const AgentAndPurveyorData& data, int number,
                 std::optional<XMLTextWriter::Run>& shared) {
    openContainerProp(fiscprops, "1059");
    writeDebugLog(call, "processcheckpositions agentSign=", data.AgentSign);
    if (!shared || !fiscprops.repeat(*shared)) {
        shared = fiscprops.mark();
        addAgentProps(fiscprops, data);
        addVendorProps(fiscprops, data);
        fiscprops.since(*shared);
    }
    writeDebugLog(call, "agentSign ends");
    writeDebugLog(call, "before iterate over positions");
    const std::string where = positionPlace(number);
    for (const XMLAttribute* a = position.FirstAttribute(); a != nullptr; a = a->Next()) {
        addAttributeProp(call, fiscprops, *a, where);
    }
    addMarkingCodes(call, fiscprops, position);
    closeContainerProp(fiscprops);
}

}  // namespace

void processCheckPositions(const Call& call, const XMLDocument& package, XMLTextWriter& fiscprops,
                           const AgentAndPurveyorData& agentAndPurveyorData) {
    const XMLElement& positions = requirePositions(package);
    writeDebugLog(call, "before iterate over elements");
    int number = 0;
    // A receipt of many lines: once the first is written, room for the others
    // at its size, with a quarter to spare, so the request grows in one step.
    std::size_t lines = 0;
    for (const XMLElement* child = positions.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        ++lines;
    }
    const std::size_t start = fiscprops.size();
    bool reserved = false;
    std::optional<XMLTextWriter::Run> shared;
    for (const XMLElement* child = positions.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (!reserved && fiscprops.size() > start) {
            const std::size_t first = fiscprops.size() - start;
            fiscprops.reserveMore(first * lines + first * lines / 4);
            reserved = true;
        }
        const std::string_view name = child->Name();
        writeDebugLog(call, "childName=", name);
        if (name == "TextString") {
            // The standard's only attribute of a text line is its Text.
            const XMLAttribute* text = child->FirstAttribute();
            prop(fiscprops, "3005", text != nullptr ? text->Value() : "");
        } else if (name == "Barcode") {
            const auto tag = findNamed(tagValuesMapBarcode, attribute(*child, "BarcodeType"));
            prop(fiscprops, std::string(tag.value_or("")).c_str(), attribute(*child, "Barcode"));
        } else {
            addPosition(call, fiscprops, *child, agentAndPurveyorData, ++number, shared);
        }
    }
}

}  // namespace velto
