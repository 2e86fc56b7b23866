/*
 * Checks a parsed check package before it is sent and recognises a receipt asked for again after
 * its answer was lost. The package checks throw CheckPackageError with a text that quotes the
 * offending input, while agentCode returns nothing and leaves the refusal to its caller. For a
 * lost answer, receiptInputDigest turns the host's request into a number, by which
 * repeatAfterLostAnswer searches the call's doubt(); keepAfterLostAnswer stores a request in that
 * same place.
 */
#include "receipts/check_package.h"

#include <chrono>
#include <utility>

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

// The reference points into `package`, so it must not outlive the document. An empty document has
// no root and is refused without the "найден" part.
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
    // The range is checked while the code still has 64 bits: narrowed first, 4294967297 would pass
    // as 1. "6" gives 6, "7" gives nothing.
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

std::uint64_t receiptInputDigest(std::string_view operation, bool notPrint,
                                 std::string_view package) {
    // FNV-1a: what matters is that two different requests of a host do not
    // come out alike, and its 64 bits make that as good as impossible.
    std::uint64_t digest = 14695981039346656037ULL;
    const auto add = [&digest](std::string_view bytes) {
        for (const char c : bytes) {
            // Without the cast, a byte from 0x80 up would be sign-extended where char is signed,
            // and the digest would differ between targets.
            digest = (digest ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        // 0xFF never occurs in UTF-8, so it cannot be mistaken for text. Without it, operation
        // "a1", flag 0, package "b" and operation "a", flag 1, package "0b" would both hash as
        // "a10b".
        digest = (digest ^ 0xFFU) * 1099511628211ULL;  // where one part ends
    };
    add(operation);
    add(notPrint ? "1" : "0");
    add(package);
    return digest;
}

std::optional<ReceiptDoubt::Request> repeatAfterLostAnswer(const Call& call,
                                                           std::string_view operation,
                                                           std::uint64_t input) {
    // One reading of the clock serves both the search and the logged age, so the two agree.
    const auto now = ReceiptDoubt::Clock::now();
    std::optional<ReceiptDoubt::Request> repeat = call.doubt().repeatOf(input, now);
    if (!repeat) {
        call.doubt().end();
        return std::nullopt;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - repeat->sent);
    writeLog(
        std::string(operation) + ": the same receipt again, " + std::to_string(seconds.count()) +
        " s after its answer was lost: sent as it went then, identifier " + repeat->identifier);
    return repeat;
}

bool keepAfterLostAnswer(const Call& call, std::string_view operation,
                         ReceiptDoubt::Request request) {
    // Logged before the request is moved into the doubt, since its identifier may be empty
    // afterwards.
    writeLog(std::string(operation) +
             ": the answer is lost; the same receipt asked for again goes with the identifier " +
             request.identifier);
    call.doubt().keep(std::move(request));
    addSameReceiptRemark(call);
    return false;
}

}  // namespace velto
