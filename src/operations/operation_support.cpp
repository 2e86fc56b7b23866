#include "operations/operation_support.h"

#include <charconv>
#include <exception>
#include <system_error>

#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

// Builds the fixed frame, `OutputParameters` with one `Parameters` child, whose attributes the
// operations fill in. `parameters_` points into `doc_`, so it is valid only as long as this object
// lives.
OutputDocument::OutputDocument() {
    addXMLDeclaration(doc_);
    XMLElement* root = addXMLRootElement(doc_, "OutputParameters", "");
    parameters_ = addXMLElement(root, "Parameters", "");
}

// The copy is needed because tinyxml2 expects a null-terminated string, which a `string_view` does
// not promise. Setting a name again replaces its value, and callers rely on this to write defaults
// first.
void setTextAttr(XMLElement* element, const char* name, std::string_view value) {
    element->SetAttribute(name, std::string(value).c_str());
}

void setIntAttr(XMLElement* element, const char* name, std::int64_t value) {
    setTextAttr(element, name, std::to_string(value));
}

void setBoolAttr(XMLElement* element, const char* name, bool value) {
    setTextAttr(element, name, value ? "true" : "false");
}

// 17 significant digits are enough to read the same double back, at the price of forms such as
// 0.10000000000000001 for 0.1. `to_chars` ignores the locale, so the separator is always a point.
std::string formatReal(double value) {
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    if (ec != std::errc{}) {
        return "0";
    }
    return std::string(buffer, end);
}

void setRealAttr(XMLElement* element, const char* name, double value) {
    setTextAttr(element, name, formatReal(value));
}

CashierData readCashier(std::string_view inputDocument) {
    tinyxml2::XMLDocument doc;
    // A document that does not parse simply has no cashier: the register then
    // decides whether it accepts an anonymous shift.
    const XMLReading read = readXML(doc, inputDocument, XMLSource::Host);
    CashierData cashier;
    if (read.pastBound) {
        // Past a bound is no broken document but one the driver will not read.
        cashier.refusal = read.description;
    } else if (read.ok()) {
        cashier.name = getXMLAttr(&doc, "InputParameters", "Parameters", "CashierName");
        cashier.inn = getXMLAttr(&doc, "InputParameters", "Parameters", "CashierINN");
    }
    return cashier;
}

bool cashierIsText(const Call& call, std::string_view operation, const CashierData& cashier,
                   bool withInn) {
    const auto refuse = [&call, operation](const char* name, const std::string& value) {
        setLastError(call, 3,
                     std::string(operation) + ": InputParameters/Parameters " + name + "=\"" +
                         value + "\" содержит знаки, которые нельзя передать как текст");
        return false;
    };
    if (!cashier.refusal.empty()) {
        return processXMLParseError(call, cashier.refusal, operation, "");
    }
    if (!isValidUtf8(cashier.name)) {
        return refuse("CashierName", cashier.name);
    }
    if (withInn && !isValidUtf8(cashier.inn)) {
        return refuse("CashierINN", cashier.inn);
    }
    return true;
}

std::string cashierJSONBody(const std::string& cashierName) {
    Json body;
    body["document"]["cashier"] = cashierName;
    // The callers have checked the name (cashierIsText); replacing instead of
    // throwing only guards against one that has not.
    return dumpJSON(body, true);
}

// Both properties are written even when their values are empty. The elements belong to `doc`, so
// the text has to be made before it goes out of scope.
std::string cashierXMLBody(const char* rootName, bool print, const CashierData& cashier) {
    tinyxml2::XMLDocument doc;
    addXMLDeclaration(doc);
    XMLElement* root = addXMLRootElement(doc, rootName, "");
    addXMLElement(root, "print", print ? "1" : "0");
    XMLElement* data = addXMLElement(root, "data", "");
    XMLElement* fiscprops = addXMLElement(data, "fiscprops", "");
    addXMLTagValue(fiscprops, "prop", "1021", cashier.name);
    addXMLTagValue(fiscprops, "prop", "1037", cashier.inn);
    return xmlToString(doc);
}

// Text without a readable number gives -1, not 0, which keeps it apart from a real zero.
std::int64_t readDecimal105(std::string_view text) {
    return parseLeadingInt(text).value_or(-1);
}

// 0 stands for a tag that is missing, not a number or too large for an int. No case in
// `walkShiftFiscalProps` uses 0, so such a property is passed over.
int propTag(const XMLElement* prop) {
    const char* tag = prop->Attribute("tag");
    if (tag == nullptr) {
        return 0;
    }
    const auto value = parseLeadingInt(tag);
    // The range is checked before the cast, since narrowing a larger value could turn it into some
    // other, valid-looking tag.
    if (!value || *value < INT32_MIN || *value > INT32_MAX) {
        return 0;
    }
    return static_cast<int>(*value);
}

std::string propValue(const XMLElement* prop) {
    const char* value = prop->Attribute("value");
    return value != nullptr ? value : "";
}

// Properties may come in any order and unknown tags are ignored. If a tag repeats, the last time
// or shift number wins, whereas a flag once raised stays raised. The result is empty when no time
// was found.
std::string walkShiftFiscalProps(const XMLElement* firstProp, XMLElement* parameters) {
    std::string documentTime;
    for (const XMLElement* prop = firstProp->NextSiblingElement(); prop != nullptr;
         prop = prop->NextSiblingElement()) {
        const std::string value = propValue(prop);
        switch (propTag(prop)) {
            case 1012:
                documentTime = value;
                break;
            case 1038:
                setTextAttr(parameters, "ShiftNumber", value);
                break;
            case 1050:
                // Only the exact text "true" raises a flag; any other value, "1" included, leaves
                // the caller's default in place.
                if (value == "true") {
                    setTextAttr(parameters, "FNFail", "true");
                }
                break;
            case 1051:
                if (value == "true") {
                    setTextAttr(parameters, "FNError", "true");
                }
                break;
            case 1052:
                if (value == "true") {
                    setTextAttr(parameters, "FNOverflow", "true");
                }
                break;
            default:
                break;
        }
    }
    return documentTime;
}

}  // namespace velto
