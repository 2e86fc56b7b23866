// GetDataKKT: the register's registration data as the driver standard's table
// of parameters, read from the status service of either dialect.
#include <optional>
#include <string>
#include <utility>

#include "formats/document.h"
#include "operations/operation_support.h"
#include "operations/registration.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

using tinyxml2::XMLElement;

namespace {

constexpr const char* kMethodName = "GetDataKKT";
constexpr const char* kRegistrationDatePattern = "%Y-%m-%d";
constexpr const char* kOutputTimePattern = "%Y-%m-%dT%H:%M:%S";

// Bit n of the register's masks stands for code n of the driver standard: the
// taxation systems 0 to 5 and the agent types 0 to 6, the same bits that a
// registration sets.
constexpr int kTaxationSystemBits = 6;
constexpr int kAgentTypeBits = 7;

// What the host's table is made of, whichever dialect delivered it.
struct RegistrationData {
    // The texts are kept as the register sent them and are made valid UTF-8 only when the table is
    // written.
    std::string kktNumber;
    std::string kktSerialNumber;
    // -1 means the register named no phase; the table then says the storage is not fiscal.
    std::int32_t fsPhase = -1;
    // Left out of the table when the register names no version the host knows.
    std::optional<std::string> ffdVersionFN;
    std::optional<std::string> ffdVersionKKT;
    std::string fnSerialNumber;
    std::int32_t documentNumber = 0;
    std::string registrationDate;  // as the register writes it; only the date is read
    std::string companyName;
    std::string inn;
    std::string saleAddress;
    std::string saleLocation;
    // A bit mask, turned into a list of codes only in the output; 0 gives an empty list.
    std::int32_t taxes = 0;
    bool isOffline = false;
    bool isEncrypted = false;
    bool isService = false;
    bool isExcisable = false;
    bool isGambling = false;
    bool isLottery = false;
    bool bsoSing = false;
    bool isOnline = false;
    bool isAutomaticPrinter = false;
    bool isAutomatic = false;
    bool isMarking = false;
    bool isPawnshop = false;
    bool isAssurance = false;
    // A bit mask like `taxes`, but read over seven bits instead of six.
    std::int32_t agents = 0;
    std::string automaticNumber;
    std::string ofdCompany;
    std::string ofdCompanyINN;
    std::string fnsURL;
    std::string senderEmail;
};

// Most values sit under "status"/"reg"; the serial number comes from "model", and the phase and
// the storage's format version from "fs". A missing flag reads as false and a missing number as 0,
// except the phase, which reads as -1.
RegistrationData readRegistration12(const Json& answer) {
    const auto text = [&answer](const char* key) {
        return getJSONString(answer, "status", "reg", key);
    };
    const auto flag = [&answer](const char* key) {
        return getJSONBool(answer, "status", "reg", key, false);
    };
    RegistrationData d;
    d.kktNumber = text("regNumber");
    d.kktSerialNumber = getJSONString(answer, "status", "model", "serial");
    d.fsPhase = getJSONInt(answer, "status", "fs", "status", "phase", -1);
    // This service names the versions itself ("1.2"); they are passed on as they stand.
    d.ffdVersionFN = getJSONString(answer, "status", "fs", "currentFfd");
    // Plain strings are assigned to both optionals, so in this dialect they are always set and
    // both version attributes are always written, even when the text is empty.
    d.ffdVersionKKT = text("cashboxFfd");
    d.fnSerialNumber = text("fsNumber");
    d.documentNumber = getJSONInt(answer, "status", "reg", "regDocNumber", 0);
    d.registrationDate = text("regDt");
    d.companyName = text("ownerName");
    d.inn = text("ownerInn");
    d.saleAddress = text("address");
    d.saleLocation = text("place");
    d.taxes = getJSONInt(answer, "status", "reg", "taxes", 0);
    d.isOffline = flag("offlineMode");
    // Keys are matched letter for letter, here and for "labledProducts" below. Respelling one on
    // this side alone would make its flag read as false without any error.
    d.isEncrypted = flag("useEncription");
    d.isService = flag("servicesOnly");
    d.isExcisable = flag("excisableProducts");
    d.isGambling = flag("gamesCashbox");
    d.isLottery = flag("lotteryCashbox");
    d.bsoSing = flag("fosaCashbox");
    d.isOnline = flag("internetOnly");
    d.isAutomaticPrinter = flag("externalPrinter");
    d.isAutomatic = flag("autoMode");
    d.isMarking = flag("labledProducts");
    d.isPawnshop = flag("pawnshop");
    d.isAssurance = flag("insurance");
    d.agents = getJSONInt(answer, "status", "reg", "agentFlags", 0);
    d.automaticNumber = text("boxId");
    d.ofdCompany = text("ofdName");
    d.ofdCompanyINN = text("ofdInn");
    d.fnsURL = text("ftsSite");
    d.senderEmail = text("email");
    return d;
}

// The 1.05 service numbers the format versions.
std::optional<std::string> ffdVersionName(std::int32_t number) {
    // A missing version arrives here as -1 and, like any number outside 1 to 3, gives nullopt, so
    // the attribute is left out instead of showing a guess. A new version needs its own case.
    switch (number) {
        case 1:
            return "1.0";
        case 2:
            return "1.0.5";
        case 3:
            return "1.1";
        default:
            return std::nullopt;
    }
}

RegistrationData readRegistration105(const Json& answer) {
    const auto text = [&answer](const char* key) {
        return getJSONString(answer, "cashboxStatus", key);
    };
    const auto flag = [&answer](const char* key) {
        return getJSONBool(answer, "cashboxStatus", key, false);
    };
    RegistrationData d;
    d.kktNumber = text("regNumber");
    d.kktSerialNumber = text("serial");
    d.fsPhase = getJSONInt(answer, "cashboxStatus", "fsStatus", "phase", -1);
    d.ffdVersionFN = ffdVersionName(getJSONInt(answer, "cashboxStatus", "fSfDfVersion", -1));
    d.ffdVersionKKT = ffdVersionName(getJSONInt(answer, "cashboxStatus", "fdfVersion", -1));
    d.fnSerialNumber = text("fsNumber");
    d.documentNumber = getJSONInt(answer, "cashboxStatus", "regDocNumber", 0);
    d.registrationDate = text("regDate");
    d.companyName = text("userName");
    d.inn = text("userInn");
    d.saleAddress = text("paymentAddress");
    d.saleLocation = text("paymentPlace");
    d.taxes = getJSONInt(answer, "cashboxStatus", "taxes", 0);
    d.isOffline = flag("offlineMode");
    d.isEncrypted = flag("useEncription");
    d.isService = flag("allowServices");
    d.isExcisable = flag("excisableProducts");
    d.isGambling = flag("allowGames");
    d.isLottery = flag("allowLotteries");
    d.bsoSing = flag("makeBso");
    d.isOnline = flag("internetOnly");
    d.isAutomaticPrinter = flag("externalPrinter");
    d.isAutomatic = flag("automatMode");
    d.isMarking = flag("labledProducts");
    d.isPawnshop = flag("pawnshop");
    d.isAssurance = flag("insurance");
    d.agents = getJSONInt(answer, "cashboxStatus", "agentFlags", 0);
    // This service gives a number where 1.2 gives text, so it is converted; a missing one shows as
    // "0", not as an empty text.
    d.automaticNumber = std::to_string(getJSONInt(answer, "cashboxStatus", "cashBoxNumber", 0));
    d.ofdCompany = text("ofdName");
    d.ofdCompanyINN = text("ofdInn");
    d.fnsURL = text("fnsSite");
    d.senderEmail = text("email");
    return d;
}

// The codes whose bits are set among the lowest `bits` of the mask, ascending,
// separated by commas: 5 gives "0,2".
std::string setBits(std::int32_t mask, int bits) {
    // Bits at or above `bits` are ignored: a mask of 64 gives "6" when seven bits are read and an
    // empty list when six are. A mask of 0 also gives an empty list.
    std::string list;
    for (int bit = 0; bit < bits; ++bit) {
        if ((mask & (1 << bit)) != 0) {
            // The comma goes before every code but the first, so the list never starts or ends
            // with one.
            list += (list.empty() ? "" : ",") + std::to_string(bit);
        }
    }
    return list;
}

// For values that come from the register: they are made valid UTF-8 before they enter the XML.
// Values the driver forms itself, such as the code lists and the date, go straight to setTextAttr.
void setRegisterText(XMLElement* element, const char* name, std::string_view value) {
    setTextAttr(element, name, toValidUtf8(value));
}

// Builds the table for both dialects, so a change here reaches both. The root is "Parameters"
// itself, with the values as its attributes; this is not the "OutputParameters" frame that
// OutputDocument makes.
std::string registrationDocument(const RegistrationData& d) {
    tinyxml2::XMLDocument doc;
    addXMLDeclaration(doc);
    XMLElement* p = addXMLRootElement(doc, "Parameters", "");
    setRegisterText(p, "KKTNumber", d.kktNumber);
    setRegisterText(p, "KKTSerialNumber", d.kktSerialNumber);
    // From phase 3 on the storage has been registered (fiscal mode and after).
    setBoolAttr(p, "Fiscal", d.fsPhase >= 3);
    // An unset version omits the attribute altogether, which differs from writing an empty one.
    if (d.ffdVersionFN) {
        setRegisterText(p, "FFDVersionFN", *d.ffdVersionFN);
    }
    if (d.ffdVersionKKT) {
        setRegisterText(p, "FFDVersionKKT", *d.ffdVersionKKT);
    }
    setRegisterText(p, "FNSerialNumber", d.fnSerialNumber);
    setIntAttr(p, "DocumentNumber", d.documentNumber);
    // Midnight of the registration day; empty when the date does not read.
    setTextAttr(p, "DateTime",
                formatDateTime(parseDateTime(d.registrationDate, kRegistrationDatePattern),
                               kOutputTimePattern));
    setRegisterText(p, "CompanyName", d.companyName);
    setRegisterText(p, "INN", d.inn);
    setRegisterText(p, "SaleAddress", d.saleAddress);
    setRegisterText(p, "SaleLocation", d.saleLocation);
    // Codes, not the mask, go to the host: a mask of 5 has bits 0 and 2 set and is written as
    // "0,2".
    const std::string taxes = setBits(d.taxes, kTaxationSystemBits);
    writeLog("taxes=" + taxes);
    setTextAttr(p, "TaxationSystems", taxes);
    setBoolAttr(p, "IsOffline", d.isOffline);
    setBoolAttr(p, "IsEncrypted", d.isEncrypted);
    setBoolAttr(p, "IsService", d.isService);
    setBoolAttr(p, "IsExcisable", d.isExcisable);
    setBoolAttr(p, "IsGambling", d.isGambling);
    setBoolAttr(p, "IsLottery", d.isLottery);
    setBoolAttr(p, "BSOSing", d.bsoSing);
    setBoolAttr(p, "IsOnline", d.isOnline);
    setBoolAttr(p, "IsAutomaticPrinter", d.isAutomaticPrinter);
    setBoolAttr(p, "IsAutomatic", d.isAutomatic);
    setBoolAttr(p, "IsMarking", d.isMarking);
    setBoolAttr(p, "IsPawnshop", d.isPawnshop);
    setBoolAttr(p, "IsAssurance", d.isAssurance);
    setTextAttr(p, "AgentTypes", setBits(d.agents, kAgentTypeBits));
    setRegisterText(p, "AutomaticNumber", d.automaticNumber);
    setRegisterText(p, "OFDCompany", d.ofdCompany);
    setRegisterText(p, "OFDCompanyINN", d.ofdCompanyINN);
    setRegisterText(p, "FNSURL", d.fnsURL);
    setRegisterText(p, "SenderEmail", d.senderEmail);
    return xmlToString(doc);
}

// Keeps the raw text beside the parsed document because a refusal is reported by quoting the text.
struct StatusAnswer {
    std::string text;
    Json document;
};

// The status answer with its parsed document, or nullopt with the last error set.
std::optional<StatusAnswer> requestStatus(const Call& call, const char* path,
                                          const char* answerLog) {
    StatusAnswer answer;
    answer.text = sendGet(call, path);
    if (answer.text.empty()) {
        processHttpError(call, kMethodName);
        return std::nullopt;
    }
    if (answerLog != nullptr) {
        // The answer itself is logged as it came.
        writeDebugLog(call, answerLog, std::to_string(answer.text.size()), " bytes");
    }
    std::string reason;
    std::optional<Json> parsed = parseJSONAnswer(answer.text, reason);
    if (!parsed) {
        processJSONError(call, reason, kMethodName, "");
        return std::nullopt;
    }
    answer.document = std::move(*parsed);
    return answer;
}

// Only the register's own word for success makes the table: an answer without
// it may describe anything. A refusal quotes the whole answer.
bool confirmed(const Call& call, const StatusAnswer& answer, const char* field,
               std::int32_t success) {
    if (getJSONInt(answer.document, field, -1) == success) {
        return true;
    }
    return processJSONError(call, toShownText(answer.text), kMethodName, "");
}

Outcome handOver(const Call& call, const RegistrationData& data, const char* outputLog) {
    std::string text = registrationDocument(data);
    writeDebugLog(call, outputLog, text);
    return {true, std::move(text)};
}

}  // namespace

Outcome methGetDataKKTv12(const Call& call) {
    writeDebugLog(call, "methGetDataKKTv12 entry");
    const std::optional<StatusAnswer> answer =
        requestStatus(call, "/api012/v1/cashboxstatus.json", nullptr);
    if (!answer || !confirmed(call, *answer, "result", 0)) {
        return false;
    }
    return handOver(call, readRegistration12(answer->document),
                    "methGetDataKKTV12 output document ");
}

Outcome methGetDataKKTv105(const Call& call) {
    writeDebugLog(call, "methGetDataKKTv105 entry");
    const std::optional<StatusAnswer> answer =
        requestStatus(call, "/cashboxstatus.json", "methGetDataKKTv105 cashboxstatusJSON=");
    if (!answer || !confirmed(call, *answer, "protocol", 1)) {
        return false;
    }
    return handOver(call, readRegistration105(answer->document),
                    "methGetDataKKTV105 output document ");
}

}  // namespace velto
