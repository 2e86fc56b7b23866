/*
 * Turns the XML body of a receipt request into a ReceiptRequest, with counts of marking codes and
 * printed lines. readReceiptV105 walks the props under "data" once: payments are added up, texts
 * collected, and each 1059 container goes to readPosition, which builds one item. Both walks use
 * forEachProp, whose visitor can't end the loop, so a refusal is kept in a variable, later props
 * are skipped and the first error is the answer. Whether a well-formed receipt is acceptable is
 * left to CashRegister.
 */
#include "receipt_v105.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string_view>

#include <tinyxml2.h>

namespace sim {

namespace {

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;

// A quantity is kept in thousandths, the finest the register prints.
constexpr std::int64_t kQuantityScale = 1000;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The whole text has to be a number: "12.50" stops at the point, so end falls short and the result
// is empty, as it is for an empty text, a leading "+" or space and a value beyond 64 bits. A minus
// is accepted, so callers that want money test the sign themselves.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A missing or unreadable tag gives 0, which no case in the switches below uses, so such a prop is
// skipped.
int tagOf(const XMLElement* prop) {
    const char* tag = prop->Attribute("tag");
    const auto value = wholeNumber(tag != nullptr ? tag : "");
    return value ? static_cast<int>(*value) : 0;
}

std::string valueOf(const XMLElement* prop) {
    const char* value = prop->Attribute("value");
    return value != nullptr ? value : "";
}

// The props of a "fiscprops" element, or of a container prop's "fiscprops".
template <typename Visit>
void forEachProp(const XMLElement* fiscprops, Visit&& visit) {
    // A null element gives no visits, so callers can pass on what FirstChildElement returned
    // without a test.
    for (const XMLElement* p = fiscprops != nullptr ? fiscprops->FirstChildElement("prop")
                                                    : nullptr;
         p != nullptr; p = p->NextSiblingElement("prop")) {
        visit(p);
    }
}

Refused badProp(const XMLElement* prop, const char* what) {
    return Refused{kBadRequest, std::string(what) + " в реквизите " + std::to_string(tagOf(prop)) +
                                    ": \"" + valueOf(prop) + "\""};
}

// "2", "0.5", "1,250": a quantity in thousandths; finer digits must be zeros.
std::optional<std::int64_t> parseQuantity(std::string_view text) {
    std::size_t i = 0;
    std::int64_t whole = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Tested before the multiplication: whole stays near 10^10 at most, and times
        // kQuantityScale it still fits into 64 bits.
        if (whole > 1'000'000'000) {
            return std::nullopt;
        }
        whole = whole * 10 + (text[i++] - '0');
    }
    if (i == 0) {
        return std::nullopt;
    }
    // Each digit is worth a tenth of the one before: "1,250" adds 2 * 100, 5 * 10 and 0 * 1 to a
    // whole part of 1, giving 1250. Once scale is down to 1 only zeros may follow, so "0.5000" is
    // 500 and "0.0005" is refused.
    std::int64_t fraction = 0;
    std::int64_t scale = kQuantityScale;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            if (scale > 1) {
                scale /= 10;
                fraction += (text[i] - '0') * scale;
            } else if (text[i] != '0') {
                return std::nullopt;
            }
            ++i;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    return whole * kQuantityScale + fraction;
}

// Collects the props into locals and works the cost out after the walk, because 1043, 1079 and
// 1023 may come in any order. The item joins the receipt only at the end, so a refused position
// adds none.
std::optional<Refused> readPosition(const XMLElement* container, ReceiptV105& read) {
    Item item;
    std::optional<Kopecks> amount;
    std::optional<Kopecks> price;
    std::optional<std::int64_t> quantity;
    std::optional<Refused> refused;
    forEachProp(container->FirstChildElement("fiscprops"), [&](const XMLElement* p) {
        if (refused) {
            return;
        }
        const std::string value = valueOf(p);
        switch (tagOf(p)) {
            case 1030:
                item.name = value;
                break;
            case 1043:
                // Left empty, the register works the cost out itself.
                if (!value.empty()) {
                    amount = wholeNumber(value);
                    if (!amount || *amount < 0) {
                        refused = badProp(p, "Неверная сумма");
                    }
                }
                break;
            case 1199:
                // For the tape only, as are the VAT amount and the quantity's text.
                if (const auto rate = wholeNumber(value); rate && *rate >= 1 && *rate <= 99) {
                    item.vatRate = static_cast<int>(*rate);
                }
                break;
            case 1200:
                item.vat = wholeNumber(value);
                break;
            case 1079:
                // Unlike 1043, an empty price is refused, even when the position has its cost.
                price = wholeNumber(value);
                if (!price || *price < 0) {
                    refused = badProp(p, "Неверная цена");
                }
                break;
            case 1023:
                quantity = parseQuantity(value);
                item.quantity = value;
                if (!quantity) {
                    refused = badProp(p, "Неверное количество");
                }
                break;
            case 1162:
                if (value.empty()) {
                    refused =
                        Refused{kNoMark, "Код маркировки позиции \"" + item.name + "\" не передан"};
                }
                ++read.markingCodes;
                break;
            default:
                break;
        }
    });
    if (refused) {
        return refused;
    }
    item.price = price;
    // A given cost wins over price times quantity. Otherwise 999 kopecks times 0.5 is 999 * 500 =
    // 499500, plus 500 is 500000, and divided by 1000 gives 500 where the exact cost is 499.5.
    if (amount) {
        item.cost = *amount;
    } else if (price && quantity) {
        // Half a kopeck and more rounds up, as the register prints it.
        item.cost = (*price * *quantity + kQuantityScale / 2) / kQuantityScale;
    } else {
        return Refused{kBadRequest, "Нет суммы позиции " +
                                        std::to_string(read.receipt.items.size() + 1) +
                                        " (реквизит 1043 или 1079 и 1023)"};
    }
    read.receipt.items.push_back(std::move(item));
    return std::nullopt;
}

}  // namespace

Outcome<ReceiptV105> readReceiptV105(const std::string& body) {
    XMLDocument doc;
    if (doc.Parse(body.c_str(), body.size()) != tinyxml2::XML_SUCCESS) {
        return Refused{kBadRequest, std::string("Неверный формат запроса: ") + doc.ErrorStr()};
    }
    ReceiptV105 read;
    ReceiptRequest& receipt = read.receipt;
    const XMLElement* root = doc.RootElement();
    // Any level may be missing. Without "data" there are no props and kind stays empty, so the
    // result is a receipt with operation 0 and no items, not a refusal from here.
    const XMLElement* data = root != nullptr ? root->FirstChildElement("data") : nullptr;
    const XMLElement* type = data != nullptr ? data->FirstChildElement("type") : nullptr;
    std::string kind = type != nullptr && type->GetText() != nullptr ? type->GetText() : "";

    std::optional<Refused> refused;
    Payments& paid = receipt.payments;
    forEachProp(data != nullptr ? data->FirstChildElement("fiscprops") : nullptr,
                [&](const XMLElement* p) {
                    if (refused) {
                        return;
                    }
                    // The payment cases only choose the field; the check and the addition after
                    // the switch are shared.
                    Kopecks* sum = nullptr;
                    switch (tagOf(p)) {
                        case 1031:
                            sum = &paid.cash;
                            break;
                        // Both tags add to the card sum: 5000 in 1081 and 2500 in 51081 make 7500.
                        case 1081:
                        case 51081:
                            sum = &paid.card;
                            break;
                        case 1215:
                            sum = &paid.prepay;
                            break;
                        case 1216:
                            sum = &paid.postpay;
                            break;
                        case 1217:
                            sum = &paid.barter;
                            break;
                        case 1021:
                            receipt.cashier = valueOf(p);
                            break;
                        case 1054:
                            if (!valueOf(p).empty()) {
                                kind = valueOf(p);
                            }
                            break;
                        case 1059:
                            refused = readPosition(p, read);
                            break;
                        case 3005:  // a text line
                            receipt.printedTexts.push_back(valueOf(p));
                            ++read.printedLines;
                            break;
                        case 3006:  // barcodes: QR, CODE39, EAN8, EAN13
                        case 3007:
                        case 3012:
                        case 3015:
                            ++read.printedLines;
                            break;
                        default:
                            break;
                    }
                    if (sum != nullptr) {
                        // An empty payment is refused, since wholeNumber gives nothing for it; a
                        // payment not used is sent as 0 or left out.
                        const auto value = wholeNumber(valueOf(p));
                        if (!value || *value < 0) {
                            refused = badProp(p, "Неверная сумма");
                        } else {
                            *sum += *value;
                        }
                    }
                });
    if (refused) {
        return *refused;
    }
    // An unknown kind is the register's refusal to give, with its own text.
    const auto operation = wholeNumber(kind);
    // The range is tested before the cast, or 4294967297 could come out as 1, a valid kind.
    // Operation 0 lies outside the range that CashRegister::refuseReceipt accepts.
    receipt.operation = operation && *operation >= INT_MIN && *operation <= INT_MAX
                            ? static_cast<int>(*operation)
                            : 0;
    return read;
}

}  // namespace sim
