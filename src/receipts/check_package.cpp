#include "receipts/check_package.h"

#include <cstdint>

#include "formats/document.h"

namespace velto {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

namespace {

constexpr const char* kRoot = "CheckPackage";

}  // namespace

std::string quotedAttribute(std::string_view name, std::string_view value) {
    std::string text(name);
    text.append("=\"").append(value).append("\"");
    return text;
}

const XMLElement& requirePositions(const XMLDocument& package) {
    const XMLElement* root = package.RootElement();
    if (root == nullptr || std::string_view(root->Name()) != kRoot) {
        throw CheckPackageError(
            std::string("в пакете чека нет корневого элемента CheckPackage") +
            (root != nullptr ? std::string(" (найден ") + root->Name() + ")" : std::string()));
    }
    const XMLElement* positions = root->FirstChildElement("Positions");
    if (positions == nullptr) {
        throw CheckPackageError("в пакете чека нет элемента Positions");
    }
    return *positions;
}

void requireAmount(std::string_view where, std::string_view name, std::string_view value) {
    if (!value.empty() && !isDecimalNumber(value)) {
        throw CheckPackageError(std::string(where) + ": " + quotedAttribute(name, value) +
                                " не является числом");
    }
}

std::string positionPlace(int number) {
    return "позиция FiscalString " + std::to_string(number);
}

std::optional<int> agentCode(std::string_view text) {
    const std::optional<std::int64_t> code = parseLeadingInt(text);
    if (!code || *code < 0 || *code > kMaxAgentCode) {
        return std::nullopt;
    }
    return static_cast<int>(*code);
}

int taxationSystem(const XMLDocument& package) {
    const std::string text = getXMLAttr(&package, kRoot, "Parameters", "TaxationSystem");
    const std::optional<std::int64_t> system = parseLeadingInt(text);
    if (!system) {
        return 0;
    }
    if (*system < 0 || *system > kMaxTaxationSystem) {
        throw CheckPackageError("Parameters: " + quotedAttribute("TaxationSystem", text) +
                                " не является системой налогообложения от 0 до " +
                                std::to_string(kMaxTaxationSystem));
    }
    return static_cast<int>(*system);
}

}  // namespace velto
