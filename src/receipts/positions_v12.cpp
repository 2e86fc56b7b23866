// Positions and check-level attribute objects of the format 1.2 receipt request.
//
// Values are copied as the host wrote them: the register reads decimal texts
// itself, and any reformatting here could only lose digits.

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "formats/json_writer.h"
#include "receipts/receipt_v12.h"
#include "receipts/tables.h"
#include "records/call.h"
#include "records/session.h"

namespace velto {

namespace {

using tinyxml2::XMLAttribute;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

std::string_view text(const XMLAttribute* attribute) {
    const char* value = attribute->Value();
    return value != nullptr ? value : "";
}

const XMLElement* checkParameters(const XMLDocument& package) {
    const XMLElement* root = package.FirstChildElement("CheckPackage");
    return root != nullptr ? root->FirstChildElement("Parameters") : nullptr;
}

// Logs never fail on bytes that are not UTF-8 (a decoded code may hold any).
std::string forLog(const Json& value) {
    return dumpJSON(value, true);
}

// ["+7001","+7002"]: the host's comma-separated phones.
std::string phoneList(std::string_view phones) {
    std::string list = "[";
    bool first = true;
    for (const auto& phone : splitString(phones, ',')) {
        if (!first) {
            list.push_back(',');
        }
        first = false;
        appendJsonString(list, phone);
    }
    list.push_back(']');
    return list;
}

// One attribute of a child element of a FiscalString or of Parameters: the
// member it becomes, copied as text.
struct MemberOf {
    std::string_view attribute;
    std::string_view member;
};

template <class Target>
void copyMembers(const XMLElement& element, std::initializer_list<MemberOf> members, Target& target,
                 std::string_view logName, WalkLog& log) {
    for (const XMLAttribute* a = element.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        const std::string_view value = text(a);
        log.debug(logName, " attrName=", name, " attrValue=", value);
        for (const auto& row : members) {
            if (row.attribute == name) {
                if constexpr (std::is_same_v<Target, Json>) {
                    target[std::string(row.member)] = value;
                } else {
                    target.setString(row.member, value);
                }
            }
        }
    }
}

Json buildCheckLevelObject(const Call& call, const XMLDocument& package, const char* elementName,
                           std::initializer_list<MemberOf> members) {
    Json object = Json::object();
    const XMLElement* parameters = checkParameters(package);
    const XMLElement* element =
        parameters != nullptr ? parameters->FirstChildElement(elementName) : nullptr;
    if (element != nullptr) {
        WalkLog log(call);
        copyMembers(*element, members, object, elementName, log);
        log.write();
    }
    return object;
}

// What a receipt's walk over its positions works with: the position being
// written, the object inside it being written, and their texts, kept from one
// position to the next; and where its log entries go.
struct Scratch {
    Scratch(const Call& c, WalkLog& walkLog) : call(c), log(walkLog) {}
    const Call& call;
    JsonMembers position;
    JsonMembers inner;
    std::string text;
    WalkLog& log;
};

// The inner object, when it has members, as the position's member `member`.
void storeInnerWhenNotEmpty(Scratch& scratch, std::string_view member) {
    if (!scratch.inner.empty()) {
        scratch.text.clear();
        scratch.inner.appendTo(scratch.text);
        scratch.position.setRaw(member, scratch.text);
    }
}

void fractionObject(const XMLElement& child, Scratch& scratch) {
    scratch.inner.clear();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        if (name == "Numerator") {
            scratch.inner.setString("nominator", text(a));
        } else if (name == "Denominator") {
            scratch.inner.setString("denominator", text(a));
        }
    }
    storeInnerWhenNotEmpty(scratch, "fraction");
}

void agentDataObject(const XMLElement& child, Scratch& scratch) {
    JsonMembers& agent = scratch.inner;
    agent.clear();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        if (name == "AgentPhone") {
            agent.setRaw("agentPhones", phoneList(text(a)));
        } else if (name == "AcquirerOperatorPhone") {
            agent.setRaw("operatorPhones", phoneList(text(a)));
        } else if (name == "PaymentProcessorPhone") {
            agent.setRaw("paysOperatorPhones", phoneList(text(a)));
        } else if (name == "AgentOperation") {
            agent.setString("bankOperation", text(a));
        } else if (name == "AcquirerOperatorName") {
            agent.setString("operatorName", text(a));
        } else if (name == "AcquirerOperatorAddress") {
            agent.setString("operatorAddress", text(a));
        } else if (name == "AcquirerOperatorINN") {
            agent.setString("operatorINN", text(a));
        }
    }
    storeInnerWhenNotEmpty(scratch, "agentData");
}

// The vendor's INN belongs to the position itself in the register's request,
// not to "providerData".
void addVendorData(const XMLElement& child, Scratch& scratch) {
    JsonMembers& provider = scratch.inner;
    provider.clear();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        const std::string_view value = text(a);
        scratch.log.debug("VendorData attrName=", name, " attrValue=", value);
        if (name == "VendorPhone") {
            provider.setRaw("phones", phoneList(value));
        } else if (name == "VendorName") {
            provider.setString("name", value);
        } else if (name == "VendorINN") {
            scratch.position.setString("providerInn", value);
        }
    }
    storeInnerWhenNotEmpty(scratch, "providerData");
}

// The register takes one product code per position; of several the last wins.
void productCodeObject(const XMLElement& child, Scratch& scratch) {
    JsonMembers& code = scratch.inner;
    code.clear();
    for (const XMLAttribute* a = child.FirstAttribute(); a != nullptr; a = a->Next()) {
        const std::string_view name = a->Name();
        const std::string_view value = text(a);
        scratch.log.debug("goodcodedata attrName=", name, " attrValue=", value);
        if (const auto tag = findNamed(goodCodes, name)) {
            code.setInteger("type", *tag);
            code.setString("data", base64Decode(value));
        }
    }
    storeInnerWhenNotEmpty(scratch, "productCode");
}

void addChildElements(const XMLElement& fiscalString, Scratch& scratch) {
    for (const XMLElement* child = fiscalString.FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const std::string_view name = child->Name();
        scratch.log.add(std::string("internalChildName=").append(name));
        if (name == "FractionalQuantity") {
            fractionObject(*child, scratch);
        } else if (name == "AgentData") {
            agentDataObject(*child, scratch);
        } else if (name == "VendorData") {
            addVendorData(*child, scratch);
        } else if (name == "GoodCodeData") {
            productCodeObject(*child, scratch);
        } else if (name == "IndustryAttribute") {
            scratch.inner.clear();
            copyMembers(*child,
                        {{"IdentifierFOIV", "fedId"},
                         {"DocumentDate", "date"},
                         {"DocumentNumber", "docNumber"},
                         {"AttributeValue", "value"}},
                        scratch.inner, "IndustryAttribute", scratch.log);
            storeInnerWhenNotEmpty(scratch, "industryProperties");
        }
    }
}

// Copies the stored check result of the position's code, when the register was
// asked about exactly this code earlier.
void attachLabelCheckResult(std::string_view markingCode, Scratch& scratch) {
    if (auto found = scratch.call.marking().findCheckResult(base64Decode(markingCode))) {
        scratch.log.add(std::string("labelsCheckResults found mark=").append(markingCode));
        scratch.position.setRaw("labelCheckResult", *found);
    } else {
        scratch.log.add(std::string("labelCheckResult NOT found mark=").append(markingCode));
    }
}

// The register takes the agent's kind as its bit, as a floating-point number.
constexpr std::array<std::string_view, kMaxAgentCode + 1> kAgentFlags = {
    "1.0", "2.0", "4.0", "8.0", "16.0", "32.0", "64.0"};

// Returns whether the position carries a marking code.
bool addAttributes(const XMLElement& fiscalString, Scratch& scratch) {
    JsonMembers& position = scratch.position;
    bool marked = false;
    for (const XMLAttribute* a = fiscalString.FirstAttribute(); a != nullptr; a = a->Next()) {
        const auto field = findNamed(tagValuesMap, a->Name());
        if (!field) {
            continue;
        }
        const std::string_view value = text(a);
        switch (*field) {
            case PositionField::Name:
                position.setString("name", value);
                break;
            case PositionField::Quantity:
                position.setString("quantity", value);
                break;
            case PositionField::PriceWithDiscount:
                position.setString("price", value);
                break;
            case PositionField::AmountWithDiscount:
                position.setString("cost", value);
                break;
            case PositionField::VATRate:
                if (const auto code = findNamed(vatRates, value)) {
                    position.setInteger("vatRate", *code);
                }
                break;
            case PositionField::VATAmount:
                // "0" is how the host says "no VAT amount"; "0.00" is a real zero.
                if (value == "0") {
                    scratch.log.add("VATAmount=0");
                } else if (!value.empty()) {
                    position.setString("costVat", value);
                }
                break;
            case PositionField::PaymentMethod:
                position.setString("paymentType", value);
                break;
            case PositionField::CalculationSubject:
                position.setString("type", value);
                break;
            case PositionField::CalculationAgent:
                if (const auto code = agentCode(value)) {
                    position.setRaw("agentFlag", kAgentFlags[static_cast<std::size_t>(*code)]);
                }
                break;
            case PositionField::MeasureOfQuantity:
                position.setString("unit", value);
                break;
            case PositionField::MarkingCode:
                marked = true;
                attachLabelCheckResult(value, scratch);
                break;
            case PositionField::CountryOfOrigin:
                position.setString("countryCode", value);
                break;
            case PositionField::CustomsDeclaration:
                position.setString("declarationNumber", value);
                break;
            case PositionField::AdditionalAttribute:
                position.setString("additionalParam", value);
                break;
            case PositionField::ExciseAmount:
                position.setString("exciseTax", value);
                break;
            case PositionField::DiscountAmount:
            case PositionField::Department:
            case PositionField::FractionalQuantity:
                break;
        }
    }
    return marked;
}

// What the request puts before its positions usually takes no more.
constexpr std::size_t kRequestHeadRoom = 4096;

}  // namespace

// One walk over the FiscalStrings, each position checked by `check` (when
// given) and then written once into the list its marking code decides.
CheckPositionTexts writeCheckedPositions(const Call& call, const XMLDocument& package,
                                         PositionCheck check, WalkLog& log) {
    CheckPositionTexts lists;
    const XMLElement* root = package.FirstChildElement("CheckPackage");
    const XMLElement* positions = root != nullptr ? root->FirstChildElement("Positions") : nullptr;
    if (positions == nullptr) {
        return lists;
    }
    // A receipt of many positions: once the first is written, its list gets
    // room for all of them at its size with a quarter to spare, so it grows in
    // one step (pages reserved and never written take no memory), and the
    // request can be put around it in place.
    std::size_t count = 0;
    for (const XMLElement* e = positions->FirstChildElement("FiscalString"); e != nullptr;
         e = e->NextSiblingElement("FiscalString")) {
        ++count;
    }
    Scratch scratch(call, log);
    bool reserved = false;
    int number = 0;
    // Text lines and barcodes are printed by the format 1.05 service only.
    for (const XMLElement* element = positions->FirstChildElement("FiscalString");
         element != nullptr; element = element->NextSiblingElement("FiscalString")) {
        if (check != nullptr) {
            check(*element, ++number);  // throws for the first position refused
        }
        if (lists.unwritten) {
            continue;  // the positions after it are only checked
        }
        try {
            log.debug("found fiscalString");
            scratch.position.clear();
            const bool marked = addAttributes(*element, scratch);
            addChildElements(*element, scratch);
            std::string& list = marked ? lists.labeled : lists.unlabeled;
            if (!list.empty()) {
                list.push_back(',');
            }
            scratch.position.appendTo(list);
            if (!reserved) {
                list.reserve(list.size() * count + list.size() * count / 4 + kRequestHeadRoom);
                reserved = true;
            }
        } catch (...) {
            lists.unwritten = std::current_exception();
        }
    }
    return lists;
}

void WalkLog::keep(std::initializer_list<std::string_view> parts, bool joined) {
    for (const std::string_view part : parts) {
        messages_.append(part);
    }
    ends_.push_back(messages_.size() * 2 + (joined ? 1 : 0));
}

void WalkLog::add(std::string_view message) {
    keep({message}, false);
}

void WalkLog::write() const {
    std::size_t begin = 0;
    for (const std::size_t mark : ends_) {
        const std::size_t end = mark / 2;
        const std::string_view message = std::string_view(messages_).substr(begin, end - begin);
        // As its writer would have put the entry together.
        (mark & 1) != 0 ? writeLogParts({message}) : writeLog(message);
        begin = end;
    }
}

Json processCheckPositions(const Call& call, const XMLDocument& package, bool labeled) {
    WalkLog log(call);
    const CheckPositionTexts lists = writeCheckedPositions(call, package, nullptr, log);
    log.write();
    if (lists.unwritten) {
        std::rethrow_exception(lists.unwritten);
    }
    return parseOwnJSON("[" + (labeled ? lists.labeled : lists.unlabeled) + "]");
}

Json makeBuyerInfoJSON(const Call& call, const XMLDocument& package) {
    Json object = buildCheckLevelObject(call, package, "CustomerDetail",
                                        {{"Info", "name"},
                                         {"INN", "inn"},
                                         {"DateOfBirth", "birthDay"},
                                         {"Citizenship", "citizenship"},
                                         {"DocumentTypeCode", "docCode"},
                                         {"DocumentData", "docData"},
                                         {"Address", "address"}});
    if (call.debug()) {
        writeLog("buyerInfoObject=" + forLog(object));
    }
    return object;
}

Json makeIndustryAttributeJSON(const Call& call, const XMLDocument& package) {
    Json object = buildCheckLevelObject(call, package, "IndustryAttribute",
                                        {{"IdentifierFOIV", "fedId"},
                                         {"DocumentDate", "date"},
                                         {"DocumentNumber", "docNumber"},
                                         {"AttributeValue", "value"}});
    if (call.debug()) {
        writeLog("outputObject=" + forLog(object));
    }
    return object;
}

Json makeOperationalAttributeJSON(const Call& call, const XMLDocument& package) {
    Json object = buildCheckLevelObject(
        call, package, "OperationalAttribute",
        {{"DateTime", "dt"}, {"OperationID", "code"}, {"OperationData", "data"}});
    if (call.debug()) {
        writeLog("outputObject=" + forLog(object));
    }
    return object;
}

Json makeCorrectionDataJSON(const Call& call, const XMLDocument& package) {
    Json object = Json::object();
    const XMLElement* parameters = checkParameters(package);
    const XMLElement* correction =
        parameters != nullptr ? parameters->FirstChildElement("CorrectionData") : nullptr;
    if (correction != nullptr) {
        for (const XMLAttribute* a = correction->FirstAttribute(); a != nullptr; a = a->Next()) {
            const std::string_view name = a->Name();
            const std::string_view value = text(a);
            writeDebugLog(call, "CorrectionData attrName=", name, " attrValue=", value);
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
    if (call.debug()) {
        writeLog("outputObject=" + forLog(object));
    }
    return object;
}

}  // namespace velto
