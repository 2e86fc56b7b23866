/*
 * Turns the payment sums of a check package into the payment part of a receipt request, in two
 * formats. Each format has one reader that picks the sums, with a pair of thin functions around
 * it: one fills a document tree, the other a request being written, so both outputs follow the
 * same rules. The V12 reader hands over each text as it stands, while the V105 reader converts to
 * kopecks and can refuse the receipt. The `equiring` setting drops the card sum in the first and
 * changes its tag in the second.
 */
#include "receipts/payments.h"

#include <array>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "records/call.h"
#include "records/last_error.h"
#include "records/settings.h"

namespace velto {

namespace {

std::string paymentsAttr(const tinyxml2::XMLDocument& checkPackage, std::string_view rootName,
                         const char* attr) {
    // The copy gives the view a terminating null for the lookup; it lives until the end of this
    // statement, long enough for the call.
    return getXMLAttr(&checkPackage, std::string(rootName).c_str(), "Payments", attr);
}

}  // namespace

namespace {

// Each non-empty sum to `put(member, text)`, in the register's order.
template <class Put>
void readPaySumsV12(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                    std::string_view rootName, Put put) {
    // Both V12 functions come through here, so both appear in the log under this one name.
    writeDebugLog(call, "getPaysSummsFromCheckPackageV12 entry");
    struct Sum {
        const char* attr;
        const char* member;
    };
    static constexpr std::array<Sum, 5> kSums{{{"Cash", "cash"},
                                               {"ElectronicPayment", "card"},
                                               {"PrePayment", "prepay"},
                                               {"PostPayment", "postpay"},
                                               {"Barter", "barter"}}};
    // With a bank terminal beside the register the terminal reports the card sum
    // itself; sending it here as well would count it twice.
    const bool equiring = call.settings().equiring;
    try {
        for (const Sum& sum : kSums) {
            // With Cash="100" and ElectronicPayment="50", `equiring` on gives only cash "100";
            // off, it gives cash "100" and card "50".
            if (equiring && std::string_view(sum.member) == "card") {
                continue;
            }
            std::string text = paymentsAttr(checkPackage, rootName, sum.attr);
            if (!text.empty()) {
                put(sum.member, std::move(text));
            }
        }
    } catch (const std::exception& e) {
        writeDebugLog(call, "getPaysSummsFromCheckPackageV12 error=", e.what());
    }
}

}  // namespace

void getPaysSummsFromCheckPackageV12(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                                     Json& request, std::string_view rootName) {
    // `request["document"]` is touched only when a sum is found, so a package without payments
    // leaves the request as it was.
    readPaySumsV12(call, checkPackage, rootName, [&](const char* member, std::string text) {
        request["document"][member] = std::move(text);
    });
}

void writePaySumsV12(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                     JsonMembers& document, std::string_view rootName) {
    readPaySumsV12(call, checkPackage, rootName, [&](const char* member, const std::string& text) {
        document.setString(member, text);
    });
}

Json makeCardPayments(const Call& call, const tinyxml2::XMLDocument& checkPackage) {
    writeDebugLog(call, "makeCardPayments entry");
    auto read = [&](const char* attr) {
        std::string text = getXMLAttr(&checkPackage, "CheckPackage", "ElectronicPaymentInfo",
                                      "ElectronicPayment", attr);
        writeDebugLog(call, "makeCardPayments ", attr, "=", text);
        return text;
    };
    // The texts go in unchecked, even when empty, because the caller decides by "amount" whether
    // to send the array.
    Json detail = Json::object();
    detail["amount"] = read("Amount");
    detail["wayType"] = read("PaymentMethod");
    detail["ids"] = read("Identifiers");
    detail["additional"] = read("AdditionalInformation");
    Json payments = Json::array();
    payments.push_back(std::move(detail));
    writeDebugLog(call, "makeCardPayments return");
    return payments;
}

namespace {

struct PaymentProp {
    // Points at a string literal, so it stays valid after the table it was copied from is gone.
    const char* tag = nullptr;
    std::string value;
};
struct PaymentProps {
    std::array<PaymentProp, 5> props{};
    // Only the first `count` entries are filled; the tags of the rest are null and must not be
    // written.
    std::size_t count = 0;
};

// Every sum is read before the first prop goes out, so a refused receipt leaves
// the request as it was. nullopt: refused, with the last error set.
std::optional<PaymentProps> readPaymentPropsV105(const Call& call,
                                                 const tinyxml2::XMLDocument& checkPackage,
                                                 std::string_view rootName) {
    struct Sum {
        const char* attr;
        const char* tag;
    };
    // Built on each call, unlike the V12 table, because the card tag depends on the register's
    // settings.
    const std::array<Sum, 5> sums{
        {{"Cash", "1031"},
         {"ElectronicPayment", call.settings().equiring ? "51081" : "1081"},
         {"AdvancePayment", "1215"},
         {"Credit", "1216"},
         {"CashProvision", "1217"}}};
    PaymentProps read;
    for (const Sum& sum : sums) {
        const std::string text = paymentsAttr(checkPackage, rootName, sum.attr);
        // An absent sum is skipped before the number check, so it cannot refuse the receipt.
        if (text.empty()) {
            continue;
        }
        // The same rule as for every amount of a receipt, then the kopecks must fit.
        const std::optional<std::int32_t> kopecks =
            isDecimalNumber(text) ? tryGetIntPrice(text) : std::nullopt;
        // Tests whether there is a value, not whether it is zero: a sum of "0" is not refused
        // here. The limit is that of a signed 32-bit integer, 2147483647 kopecks, or 21474836.47
        // roubles.
        if (!kopecks) {
            setLastError(
                call, 3,
                std::string("Оплата: ") + sum.attr + "=\"" + text + "\" не является суммой денег");
            return std::nullopt;
        }
        // At most one prop per row of `sums`, so the array must have room for as many entries as
        // that table has rows.
        read.props[read.count++] = PaymentProp{sum.tag, std::to_string(*kopecks)};
    }
    return read;
}

}  // namespace

bool makePaymentPropsV105(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                          tinyxml2::XMLDocument&, tinyxml2::XMLElement* fiscprops,
                          std::string_view rootName) {
    // Checked before any sum is read, so a missing element is reported even if a sum is bad too.
    if (fiscprops == nullptr) {
        setLastError(call, 3, "Оплата: в запросе нет элемента fiscprops");
        return false;
    }
    const std::optional<PaymentProps> read = readPaymentPropsV105(call, checkPackage, rootName);
    if (!read) {
        return false;
    }
    for (std::size_t i = 0; i < read->count; ++i) {
        addXMLTagValue(fiscprops, "prop", read->props[i].tag, read->props[i].value);
    }
    return true;
}

bool writePaymentPropsV105(const Call& call, const tinyxml2::XMLDocument& checkPackage,
                           XMLTextWriter& fiscprops, std::string_view rootName) {
    const std::optional<PaymentProps> read = readPaymentPropsV105(call, checkPackage, rootName);
    if (!read) {
        return false;
    }
    // The props go out in table order, with empty sums leaving no gap: Cash and Credit alone give
    // 1031, then 1216.
    for (std::size_t i = 0; i < read->count; ++i) {
        fiscprops.open("prop");
        fiscprops.attribute("tag", read->props[i].tag);
        fiscprops.attribute("value", read->props[i].value);
        fiscprops.close();
    }
    return true;
}

}  // namespace velto
