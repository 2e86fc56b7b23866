// OperationFN: registering the register's fiscal storage, changing the
// registration parameters and closing the storage, in either dialect. None of
// these can be undone, so a ParametersFiscal document that does not say
// exactly what to register is refused before anything is sent.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/registration.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLDocument;

namespace {

constexpr const char* kMethodName = "OperationFN";
constexpr const char* kRoot = "ParametersFiscal";

// The types of operationSendsDocument (1 and 2) send the document; this one
// only asks the register to close the storage.
constexpr std::int32_t kStorageClosing = 3;

// A list attribute of ParametersFiscal: codes separated by commas, each of
// which sets one bit of the register's mask, bit (code - shift). A code below
// `shift` sets nothing.
struct CodeList {
    const char* attribute;
    int lowest;
    int highest;
    int shift;
};

// Taxation systems 0 to 5 and agent types 0 to 6, bit n for code n, as a
// receipt sends them; reasons for a change of registration 1 to 32, bit n - 1
// for reason n.
constexpr CodeList kTaxationSystems{"TaxationSystems", 0, 5, 0};
constexpr CodeList kRegistrationReasons{"RegistrationReasonCode", 0, 32, 1};
constexpr CodeList kAgentTypes{"AgentTypes", 0, 6, 0};

struct CodeMask {
    std::int64_t mask = 0;
    std::optional<std::string> badItem;  // the first item that is no code of the list
};

// A code is a whole decimal number, blanks around it aside. A code listed twice
// sets its bit once: it names the same system or type.
CodeMask codeMask(std::string_view text, const CodeList& list) {
    CodeMask result;
    for (const std::string& item : splitString(text, ',')) {
        const std::string_view digits = trimBlanks(item);
        bool isCode = !digits.empty() && digits.size() <= 2;
        int code = 0;
        for (std::size_t i = 0; isCode && i < digits.size(); ++i) {
            isCode = digits[i] >= '0' && digits[i] <= '9';
            code = code * 10 + (digits[i] - '0');
        }
        if (!isCode || code < list.lowest || code > list.highest) {
            if (!result.badItem) {
                result.badItem = item;
            }
            continue;
        }
        if (code >= list.shift) {
            result.mask |= std::int64_t{1} << (code - list.shift);
        }
    }
    return result;
}

std::string attr(const XMLDocument& input, const char* name) {
    return getXMLAttr(&input, kRoot, name);
}

bool flag(const XMLDocument& input, const char* name) {
    return getXMLBoolAttr(&input, kRoot, name);
}

std::int64_t mask(const XMLDocument& input, const CodeList& list) {
    return codeMask(attr(input, list.attribute), list).mask;
}

std::string serialise(const Json& body) {
    // The texts came from the host through a checked conversion; replacing
    // instead of throwing only guards against a future caller.
    // Logged once, as the request that goes out.
    return dumpJSON(body, true);
}

// Refuses a document that could register something other than the host meant;
// true when it may be sent. A list the dialect does not send (the format 1.2
// registration carries no agent types) is no reason to refuse.
bool checkParametersFiscal(const Call& call, const XMLDocument& input, bool sendsAgentTypes) {
    if (input.FirstChildElement(kRoot) == nullptr) {
        const tinyxml2::XMLElement* root = input.RootElement();
        setLastError(
            call, 3,
            std::string(kMethodName) +
                ": в документе параметров нет корневого элемента ParametersFiscal" +
                (root != nullptr ? std::string(" (найден ") + root->Name() + ")" : std::string()));
        return false;
    }
    if (const auto bad = firstUnconvertibleAttribute(input)) {
        setLastError(call, 3,
                     std::string(kMethodName) + ": " + bad->element + " " + bad->attribute + "=\"" +
                         bad->value + "\" содержит знаки, которые нельзя передать как текст");
        return false;
    }
    for (const CodeList* list : {&kTaxationSystems, &kRegistrationReasons, &kAgentTypes}) {
        if (list == &kAgentTypes && !sendsAgentTypes) {
            continue;
        }
        const std::string text = attr(input, list->attribute);
        const CodeMask read = codeMask(text, *list);
        if (read.badItem) {
            setLastError(call, 3,
                         std::string(kMethodName) + ": " + list->attribute + "=\"" + text +
                             "\": элемент списка \"" + *read.badItem + "\" не является кодом от " +
                             std::to_string(list->lowest) + " до " + std::to_string(list->highest));
            return false;
        }
    }
    return true;
}

struct Dialect {
    const char* handlerName;
    const char* registrationPath;
    const char* closingPath;
    std::string (*makeBody)(const Call&, const XMLDocument&, std::int32_t);
    const char* answerLog;
    bool sendsAgentTypes;
};

bool operationFN(const Call& call, std::int32_t operationType, std::string_view input,
                 const Dialect& dialect) {
    const bool registers = operationSendsDocument(operationType);
    writeDebugLog(call, std::string(dialect.handlerName) +
                            " entry operationType = " + std::to_string(operationType));
    writeDebugLog(call, std::string(dialect.handlerName), " entry inputDocStr = ", input);

    std::string answer;
    const char* failureName = nullptr;
    Exchange exchange = Exchange::NotSent;
    if (registers) {
        XMLDocument parameters;
        if (const XMLReading read = readXML(parameters, input, XMLSource::Host); !read.ok()) {
            return processXMLParseError(call, read.description, kMethodName, "");
        }
        if (!checkParametersFiscal(call, parameters, dialect.sendsAgentTypes)) {
            return false;
        }
        const std::string body = dialect.makeBody(call, parameters, operationType);
        failureName = "FNRegistrate";
        answer = sendPostJSON(call, dialect.registrationPath, body, &exchange);
    } else if (operationType == kStorageClosing) {
        // The closing takes nothing from the host's document.
        failureName = "CloseFS";
        answer = sendPostJSON(call, dialect.closingPath, "", &exchange);
    }
    if (failureName != nullptr && answer.empty()) {
        return processHttpError(call, failureName, exchange);
    }
    // The answer itself is logged as it came.
    writeDebugLog(call, dialect.answerLog, std::to_string(answer.size()), " bytes");

    // An answer is not read beyond its result: a register that refuses says so
    // in a "result" other than 0, and that refusal must not reach the host as a
    // registered or closed storage. An answer without "result" counts as done;
    // one whose result cannot be read says nothing: the register may have
    // registered or closed the storage, or not, and the host must not take
    // either for certain.
    if (failureName != nullptr) {
        const Answer12 read = readAnswer12(answer);
        if (read.verdict == Verdict::Unreadable) {
            return processUnreadableAnswer(call, read.reason, failureName);
        }
        if (read.verdict == Verdict::Refused) {
            // A refusal replaces only the text, as every JSON refusal does.
            setLastErrorText(call, read.refusalText());
            return false;
        }
    }
    return true;
}

}  // namespace

std::string makeOperationFNJSONv12(const Call& call, const XMLDocument& input, std::int32_t) {
    Json request = Json::object();
    static constexpr std::pair<const char*, const char*> kTexts[] = {
        {"address", "SaleAddress"},   {"place", "SaleLocation"},  {"cashier", "CashierName"},
        {"cashierInn", "CashierINN"}, {"email", "SenderEmail"},   {"ftsSite", "FNSURL"},
        {"ofdInn", "OFDCompanyINN"},  {"ofdName", "OFDCompany"},  {"ownerInn", "INN"},
        {"ownerName", "CompanyName"}, {"regNumber", "KKTNumber"},
    };
    for (const auto& [key, attribute] : kTexts) {
        putXMLValueToOutJSONDoc(call, input, request, "document", key, kRoot, attribute);
    }
    Json& document = request["document"];
    document["taxes"] = mask(input, kTaxationSystems);
    document["autoMode"] = flag(input, "IsAutomatic");
    document["offlineMode"] = flag(input, "IsOffline");
    document["useEncription"] = flag(input, "IsEncrypted");
    if (attr(input, kRegistrationReasons.attribute).empty()) {
        document["reason"] = "";
    } else {
        document["reason"] = mask(input, kRegistrationReasons);
    }
    static constexpr std::pair<const char*, std::int32_t> kExtraFlags[] = {
        {"IsAutomaticPrinter", 2}, {"BSOSing", 4},        {"IsOnline", 32},     {"IsExcisable", 64},
        {"IsMarking", 256},        {"IsService", 512},    {"IsGambling", 1024}, {"IsLottery", 2048},
        {"IsPawnshop", 4096},      {"IsAssurance", 8192},
    };
    std::int32_t extflags = 0;
    for (const auto& [attribute, value] : kExtraFlags) {
        if (flag(input, attribute)) {
            extflags += value;
        }
    }
    document["extflags"] = extflags;
    return serialise(request);
}

std::string makeOperationFNJSONv105(const Call&, const XMLDocument& input, std::int32_t) {
    Json fiscprops = Json::array();
    const auto add = [&fiscprops](int tag, Json value) {
        Json prop = Json::object();
        prop["tag"] = tag;
        prop["value"] = std::move(value);
        fiscprops.push_back(std::move(prop));
    };
    static constexpr std::pair<int, const char*> kTexts[] = {
        {1009, "SaleAddress"}, {1187, "SaleLocation"},  {1021, "CashierINN"},
        {1048, "CompanyName"}, {1017, "OFDCompanyINN"}, {1046, "OFDCompany"},
        {1037, "KKTNumber"},   {1117, "SenderEmail"},   {1118, "INN"},
        {1060, "FNSURL"},
    };
    for (const auto& [tag, attribute] : kTexts) {
        add(tag, attr(input, attribute));
    }
    add(1002, flag(input, "IsOffline") ? "1" : "0");
    add(1056, flag(input, "IsEncrypted") ? "1" : "0");
    add(1001, flag(input, "IsAutomatic") ? "1" : "0");
    add(1062, mask(input, kTaxationSystems));
    if (const std::string reason = attr(input, kRegistrationReasons.attribute); !reason.empty()) {
        add(1101, reason);
    }
    static constexpr std::pair<int, const char*> kFlags[] = {
        {1221, "IsAutomaticPrinter"}, {1193, "IsGambling"}, {1126, "IsLottery"},
        {1207, "IsExcisable"},        {1110, "BSOSing"},    {1109, "IsService"},
        {1108, "IsOnline"},
    };
    for (const auto& [tag, attribute] : kFlags) {
        add(tag, flag(input, attribute) ? 1 : 0);
    }
    add(1057, mask(input, kAgentTypes));

    Json request = Json::object();
    Json& document = request["document"];
    document["sessionId"] = makeExternalId();
    document["printOnly"] = 0;
    document["data"]["fiscprops"] = std::move(fiscprops);
    return serialise(request);
}

bool methOperationFNv12(const Call& call, std::int32_t operationType, std::string_view input) {
    return operationFN(
        call, operationType, input,
        {"methOperationFNv12", "/api012/v1/registrate.json", "/api012/v1/fsclose.json",
         makeOperationFNJSONv12, "operationfn answer ", false});
}

bool methOperationFNv105(const Call& call, std::int32_t operationType, std::string_view input) {
    return operationFN(call, operationType, input,
                       {"methOperationFNv105", "/fiscalize.json", "/closefs.json",
                        makeOperationFNJSONv105, "methOperationFNv105 operationfn answer ", true});
}

}  // namespace velto
