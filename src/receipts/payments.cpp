#include "receipts/payments.h"

#include <array>
#include <exception>
#include <optional>
#include <string>

#include "records/last_error.h"
#include "records/log.h"
#include "records/settings.h"

namespace {

std::string paymentsAttr(const tinyxml2::XMLDocument& checkPackage, std::string_view rootName,
                         const char* attr) {
    return getXMLAttr(&checkPackage, std::string(rootName).c_str(), "Payments", attr);
}

}  // namespace

void getPaysSummsFromCheckPackageV12(const tinyxml2::XMLDocument& checkPackage, Json& request,
                                     std::string_view rootName) {
    writeDebugLog("getPaysSummsFromCheckPackageV12 entry");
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
    const bool equiring = settings().equiring;
    try {
        for (const Sum& sum : kSums) {
            if (equiring && std::string_view(sum.member) == "card") {
                continue;
            }
            std::string text = paymentsAttr(checkPackage, rootName, sum.attr);
            if (!text.empty()) {
                request["document"][sum.member] = std::move(text);
            }
        }
    } catch (const std::exception& e) {
        writeDebugLog("getPaysSummsFromCheckPackageV12 error=", e.what());
    }
}

Json makeCardPayments(const tinyxml2::XMLDocument& checkPackage) {
    writeDebugLog("makeCardPayments entry");
    auto read = [&](const char* attr) {
        std::string text = getXMLAttr(&checkPackage, "CheckPackage", "ElectronicPaymentInfo",
                                      "ElectronicPayment", attr);
        writeDebugLog("makeCardPayments ", attr, "=", text);
        return text;
    };
    Json detail = Json::object();
    detail["amount"] = read("Amount");
    detail["wayType"] = read("PaymentMethod");
    detail["ids"] = read("Identifiers");
    detail["additional"] = read("AdditionalInformation");
    Json payments = Json::array();
    payments.push_back(std::move(detail));
    writeDebugLog("makeCardPayments return");
    return payments;
}

bool makePaymentPropsV105(const tinyxml2::XMLDocument& checkPackage, tinyxml2::XMLDocument&,
                          tinyxml2::XMLElement* fiscprops, std::string_view rootName) {
    if (fiscprops == nullptr) {
        setLastError(3, "Оплата: в запросе нет элемента fiscprops");
        return false;
    }
    struct Sum {
        const char* attr;
        const char* tag;
    };
    const std::array<Sum, 5> sums{{{"Cash", "1031"},
                                   {"ElectronicPayment", settings().equiring ? "51081" : "1081"},
                                   {"AdvancePayment", "1215"},
                                   {"Credit", "1216"},
                                   {"CashProvision", "1217"}}};
    struct Prop {
        const char* tag;
        std::string value;
    };
    std::array<Prop, 5> props{};
    std::size_t propCount = 0;
    // Every sum is read before the first prop goes in, so a refused receipt
    // leaves the request as it was.
    for (const Sum& sum : sums) {
        const std::string text = paymentsAttr(checkPackage, rootName, sum.attr);
        if (text.empty()) {
            continue;
        }
        // The same rule as for every amount of a receipt, then the kopecks must fit.
        const std::optional<std::int32_t> kopecks =
            isDecimalNumber(text) ? tryGetIntPrice(text) : std::nullopt;
        if (!kopecks) {
            setLastError(3, std::string("Оплата: ") + sum.attr + "=\"" + text +
                                "\" не является суммой денег");
            return false;
        }
        props[propCount++] = Prop{sum.tag, std::to_string(*kopecks)};
    }
    for (std::size_t i = 0; i < propCount; ++i) {
        addXMLTagValue(fiscprops, "prop", props[i].tag, props[i].value);
    }
    return true;
}
