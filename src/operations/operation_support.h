// Pieces shared by the status and shift operations: the frame of the output
// document, attribute writers that do not depend on the process locale, the
// cashier data of the input document and the small readers of the 1.05 answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tinyxml2.h>

#include "formats/document.h"
#include "records/call.h"

namespace velto {

// "OutputParameters" holding one "Parameters" element whose attributes carry the values.
class OutputDocument {
  public:
    OutputDocument();
    OutputDocument(const OutputDocument&) = delete;
    OutputDocument& operator=(const OutputDocument&) = delete;

    tinyxml2::XMLElement* parameters() { return parameters_; }
    std::string text() const { return xmlToString(doc_); }

  private:
    tinyxml2::XMLDocument doc_;
    tinyxml2::XMLElement* parameters_ = nullptr;
};

void setTextAttr(tinyxml2::XMLElement* element, const char* name, std::string_view value);
void setIntAttr(tinyxml2::XMLElement* element, const char* name, std::int64_t value);
void setBoolAttr(tinyxml2::XMLElement* element, const char* name, bool value);
// At most seventeen significant digits with trailing zeros dropped ("123.45",
// "1.1000000000000001", "1500", "0"), a point as the separator whatever the locale.
void setRealAttr(tinyxml2::XMLElement* element, const char* name, double value);
std::string formatReal(double value);

struct CashierData {
    std::string name;
    std::string inn;
    std::string refusal;  // the document was past a bound of the host's documents
};
// InputParameters/Parameters of the host's input document; empty values when the
// document or an attribute is missing.
CashierData readCashier(std::string_view inputDocument);

// True when the cashier's data can be sent as text. Otherwise the last error
// (code 3) names the attribute and its value and the result is false: a name
// the register cannot take must not reach the shift report altered or left out.
// `withInn`: the request sends the INN too. A document past a bound of the
// host's documents is refused here as well (code 3, the bound named).
bool cashierIsText(const Call& call, std::string_view operation, const CashierData& cashier,
                   bool withInn);

// {"document":{"cashier":"<name>"}}, the name escaped as a JSON string.
std::string cashierJSONBody(const std::string& cashierName);

// The 1.05 request body: the cashier under tags 1021 and 1037.
std::string cashierXMLBody(const char* rootName, bool print, const CashierData& cashier);

// A decimal integer from a 1.05 answer; -1 when the text is not one.
std::int64_t readDecimal105(std::string_view text);

// The fiscal attributes that follow `firstProp` inside a 1.05 "fiscprops" (the
// first one itself is passed over). Sets ShiftNumber (1038) and the FN flags
// (1050, 1051, 1052, each only by the exact value "true") on `parameters` and
// returns the value of 1012, the document time (empty when absent).
std::string walkShiftFiscalProps(const tinyxml2::XMLElement* firstProp,
                                 tinyxml2::XMLElement* parameters);

// "tag" read as a decimal integer (absent or unreadable: 0) and "value" as text.
int propTag(const tinyxml2::XMLElement* prop);
std::string propValue(const tinyxml2::XMLElement* prop);

}  // namespace velto
