// Registration of the fiscal storage in both dialects: the registration data
// in the status answers, registering or changing the registration, and
// closing the storage. A registration request carries the whole registration;
// what it leaves empty keeps its earlier value.

#include <nlohmann/json.hpp>

#include "service.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json; charset=utf-8";
// Both status answers report this same serial: as "model"/"serial" in format 1.2 and as "serial"
// in format 1.05.
constexpr const char* kSerialNumber = "00106200000001";
// The format versions each service speaks: by name in format 1.2, by number in
// format 1.05 (2 is 1.0.5).
constexpr const char* kFfd12 = "1.2";
constexpr int kFfd105 = 2;

// The extra flags of a format 1.2 registration, by their bit values.
struct ExtraFlag {
    int value;
    // A pointer to member, so that the loop in registrate12 can write the flag into whichever
    // Registration it is building.
    bool Registration::*field;
};
// Bits that are not listed here are ignored. For example, extflags 36 is 32 + 4: it sets
// internetOnly and bso and clears the other eight flags.
constexpr ExtraFlag kExtraFlags[] = {
    {2, &Registration::externalPrinter}, {4, &Registration::bso},
    {32, &Registration::internetOnly},   {64, &Registration::excisable},
    {256, &Registration::marking},       {512, &Registration::services},
    {1024, &Registration::gambling},     {2048, &Registration::lottery},
    {4096, &Registration::pawnshop},     {8192, &Registration::insurance},
};

// Refusals go out through here too, so the HTTP status is 200 either way and a client has to look
// at "result". The note travels beside the body in the Reply and is not part of the JSON.
Reply answer(const Json& document, std::string note) {
    // An indent of -1 keeps the JSON on one line. With the "replace" handler a string that is not
    // valid UTF-8 gets replacement characters; the default handler would throw in the middle of
    // answering.
    return {200, document.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType,
            std::move(note)};
}

// Both dialects answer these requests in JSON; the format 1.05 service adds
// its "protocol".
Reply refusal(const Refused& refused, bool format105) {
    Json document;
    if (format105) {
        document["protocol"] = 1;
    }
    document["result"] = refused.code;
    document["message"] = refused.message;
    return answer(document, "refused " + std::to_string(refused.code) + " " + refused.message);
}

// The success answer shared by registering and closing. The caller's note gets the document number
// appended, so callers pass it without one.
Reply documentIssued(const FiscalDocument& issued, bool format105, const std::string& note) {
    Json document;
    if (format105) {
        document["protocol"] = 1;
    }
    document["result"] = 0;
    document["message"] = "";
    // Each inner pair starts with a string, so the JSON library turns this list into an object
    // with three members and not into an array.
    document["document"] = {{"docNumber", issued.number},
                            {"dt", isoTime(issued.time)},
                            {"fiscalCode", issued.fiscalSign}};
    return answer(document, note + ", FD " + std::to_string(issued.number));
}

// The request's "document" object, or nullptr.
const Json* requestDocument(const Json& request) {
    // A body that failed to parse is a "discarded" value, which is not an object either, so
    // callers need no separate check for parse errors.
    if (!request.is_object()) {
        return nullptr;
    }
    const auto document = request.find("document");
    // The pointer leads into the caller's request, so the parsed body must outlive it. Both
    // callers keep the body in a local variable until they return.
    return document != request.end() && document->is_object() ? &*document : nullptr;
}

// A value as both services send it: a string, or a number for the flags and masks.
std::optional<std::string> textValue(const Json& value) {
    // Numbers are not converted: a "regNumber" sent as a bare number counts as no text, and
    // setText then leaves the field alone.
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return std::nullopt;
}

// Accepts a JSON integer or a string made of digits only. A fraction, a sign, a space or an empty
// string gives nullopt, which the callers turn into 0 or false.
std::optional<int> numberValue(const Json& value) {
    if (value.is_number_integer()) {
        return value.get<int>();
    }
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        // At most nine digits pass, so the largest value is 999999999, which fits a 32-bit int,
        // and std::stoi cannot throw here. "0032" reads as 32.
        if (!text.empty() && text.size() < 10 &&
            text.find_first_not_of("0123456789") == std::string::npos) {
            return std::stoi(text);
        }
    }
    return std::nullopt;
}

// Any nonzero number means on, so 1, "1" and 5 are true and "0" is false. A word such as "yes" is
// not a number and gives nullopt.
std::optional<bool> switchValue(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (const auto number = numberValue(value)) {
        return *number != 0;
    }
    return std::nullopt;
}

// Missing text, empty text and a value of another type all leave the field as it was. This is how
// the earlier registration shows through where the request is silent.
void setText(std::string& field, const Json& value) {
    if (const auto text = textValue(value); text && !text->empty()) {
        field = *text;
    }
}

std::string registrationNote(const StorageRegistered& done, const Registration& registration) {
    return std::string(done.change ? "registration changed" : "registered") + ", RN " +
           registration.regNumber + ", INN " + registration.ownerInn + ", taxes " +
           std::to_string(registration.taxes);
}

// The common end of both dialects: the register accepts or refuses the prepared registration, then
// the tape and the answer follow. The flag only chooses the form of the answer.
Reply registerStorage(Service& service, Registration next, const Request& request, bool format105) {
    CashRegister& reg = service.cashRegister;
    // The registration is moved away here, so whatever is needed afterwards has to come from the
    // register and not from "next".
    auto outcome = reg.registerStorage(std::move(next), request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused, format105);
    }
    const StorageRegistered& done = std::get<StorageRegistered>(outcome);
    // Printed only after the refusal check, so a refused registration leaves nothing on the tape.
    service.tape.print(registrationDocument(reg, done));
    return documentIssued(done.document, format105, registrationNote(done, reg.registration()));
}

// The request body is not looked at; closing needs only the time of the request. Whether closing
// is possible at all is decided by the register.
Reply closeStorage(Service& service, const Request& request, bool format105) {
    auto outcome = service.cashRegister.closeStorage(request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused, format105);
    }
    service.tape.print(
        storageClosedDocument(service.cashRegister, std::get<StorageClosed>(outcome)));
    return documentIssued(std::get<StorageClosed>(outcome).document, format105,
                          "fiscal storage closed");
}

// ---- format 1.2 -------------------------------------------------------------------

Reply registrate12(Service& service, const Request& request) {
    // The last argument turns exceptions off: malformed JSON gives a discarded value, which
    // requestDocument answers with nullptr.
    const Json body = Json::parse(request.body, nullptr, false);
    const Json* document = requestDocument(body);
    if (document == nullptr) {
        return refusal({kBadRequest, "Неверный формат запроса: нет объекта document"}, false);
    }
    // A copy of the current registration is the starting point. The register's own data stays
    // untouched until registerStorage hands the copy over, and members not read below, such as
    // agentFlags, go through unchanged.
    Registration next = service.cashRegister.registration();
    static constexpr std::pair<const char*, std::string Registration::*> kTexts[] = {
        {"address", &Registration::address},     {"place", &Registration::place},
        {"cashier", &Registration::cashier},     {"cashierInn", &Registration::cashierInn},
        {"email", &Registration::email},         {"ftsSite", &Registration::ftsSite},
        {"ofdInn", &Registration::ofdInn},       {"ofdName", &Registration::ofdName},
        {"ownerInn", &Registration::ownerInn},   {"ownerName", &Registration::ownerName},
        {"regNumber", &Registration::regNumber},
    };
    for (const auto& [key, field] : kTexts) {
        // The check has to come first, because operator[] on a const JSON object must not be used
        // with a missing key.
        if (document->contains(key)) {
            setText(next.*field, (*document)[key]);
        }
    }
    const Json& d = *document;
    // Unlike the texts, numbers and switches come from the request alone. A missing key yields a
    // null value, which reads as nullopt and so becomes 0 or false, whatever was registered
    // before.
    next.taxes = numberValue(d.value("taxes", Json())).value_or(0);
    next.autoMode = switchValue(d.value("autoMode", Json())).value_or(false);
    next.offlineMode = switchValue(d.value("offlineMode", Json())).value_or(false);
    // The key is matched in exactly this spelling, which the status answers use as well.
    next.encryption = switchValue(d.value("useEncription", Json())).value_or(false);
    next.reasons = numberValue(d.value("reason", Json())).value_or(0);
    const int extflags = numberValue(d.value("extflags", Json())).value_or(0);
    for (const ExtraFlag& flag : kExtraFlags) {
        // Every listed flag is written, set or cleared, so a request without "extflags" clears all
        // of them.
        next.*flag.field = (extflags & flag.value) != 0;
    }
    return registerStorage(service, std::move(next), request, false);
}

Reply fsClose12(Service& service, const Request& request) {
    return closeStorage(service, request, false);
}

// ---- format 1.05 ------------------------------------------------------------------

Reply fiscalize105(Service& service, const Request& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    const Json* document = requestDocument(body);
    // Stays null unless each level down to "fiscprops" is present and of the right type, so the
    // single refusal below covers a parse error as well as a missing level.
    const Json* props = nullptr;
    if (document != nullptr && document->contains("data") && (*document)["data"].is_object()) {
        const Json& data = (*document)["data"];
        if (data.contains("fiscprops") && data["fiscprops"].is_array()) {
            props = &data["fiscprops"];
        }
    }
    if (props == nullptr) {
        return refusal({kBadRequest, "Неверный формат запроса: нет document/data/fiscprops"}, true);
    }
    // Works on a copy, so a bad prop halfway through the list can refuse the request without
    // leaving a half-changed registration in the register.
    Registration next = service.cashRegister.registration();
    for (const Json& prop : *props) {
        if (!prop.is_object() || !prop.contains("tag") || !prop.contains("value")) {
            return refusal({kBadRequest, "Неверный реквизит: " + prop.dump()}, true);
        }
        const Json& value = prop["value"];
        // Used only for props that are present. A switch whose prop is absent therefore keeps its
        // earlier state here, while registrate12 clears a missing one.
        const auto set = [&value](bool& field) { field = switchValue(value).value_or(false); };
        // The tag may be a number or a string of digits. One that cannot be read becomes 0, which
        // matches no case. If a switch or number tag occurs twice, the later prop wins.
        switch (numberValue(prop["tag"]).value_or(0)) {
            case 1009:
                setText(next.address, value);
                break;
            case 1187:
                setText(next.place, value);
                break;
            case 1021:
                setText(next.cashierInn, value);
                break;
            case 1048:
                setText(next.ownerName, value);
                break;
            case 1017:
                setText(next.ofdInn, value);
                break;
            case 1046:
                setText(next.ofdName, value);
                break;
            case 1037:
                setText(next.regNumber, value);
                break;
            case 1117:
                setText(next.email, value);
                break;
            case 1118:
                setText(next.ownerInn, value);
                break;
            case 1060:
                setText(next.ftsSite, value);
                break;
            case 1002:
                set(next.offlineMode);
                break;
            case 1056:
                set(next.encryption);
                break;
            case 1001:
                set(next.autoMode);
                break;
            case 1062:
                next.taxes = numberValue(value).value_or(0);
                break;
            case 1101:
                next.reasons = numberValue(value).value_or(0);
                break;
            case 1221:
                set(next.externalPrinter);
                break;
            case 1193:
                set(next.gambling);
                break;
            case 1126:
                set(next.lottery);
                break;
            case 1207:
                set(next.excisable);
                break;
            case 1110:
                set(next.bso);
                break;
            case 1109:
                set(next.services);
                break;
            case 1108:
                set(next.internetOnly);
                break;
            // The mask is replaced as a whole and not merged with the earlier one; an unreadable
            // value makes it 0.
            case 1057:
                next.agentFlags = numberValue(value).value_or(0);
                break;
            // Unknown tags are skipped without a refusal, so a request may carry props that this
            // service does not use.
            default:
                break;
        }
    }
    return registerStorage(service, std::move(next), request, true);
}

Reply closeFs105(Service& service, const Request& request) {
    return closeStorage(service, request, true);
}

}  // namespace

// Adds to a status object that the caller has already begun. The nested members are created or
// extended in place, so what the caller has put under "fs" remains.
void addRegistrationStatus12(const CashRegister& reg, Json& status) {
    const Registration& r = reg.registration();
    status["model"]["serial"] = kSerialNumber;
    status["fs"]["currentFfd"] = kFfd12;
    status["fs"]["status"]["phase"] = static_cast<int>(reg.storagePhase());
    // An ordered JSON object keeps its members in a vector, so adding a new key to "status" could
    // move them and leave this reference dangling. Add such keys before this line.
    Json& out = status["reg"];
    out["regNumber"] = r.regNumber;
    out["cashboxFfd"] = kFfd12;
    out["fsNumber"] = reg.options().fsNumber;
    out["regDocNumber"] = r.documentNumber;
    // A date of 0 stands for "no registration yet" and is sent as an empty string, so that the key
    // is present in every answer.
    out["regDt"] = r.date > 0 ? isoTime(r.date) : std::string();
    out["ownerName"] = r.ownerName;
    out["ownerInn"] = r.ownerInn;
    out["address"] = r.address;
    out["place"] = r.place;
    out["taxes"] = r.taxes;
    out["offlineMode"] = r.offlineMode;
    out["useEncription"] = r.encryption;
    out["servicesOnly"] = r.services;
    out["excisableProducts"] = r.excisable;
    out["gamesCashbox"] = r.gambling;
    out["lotteryCashbox"] = r.lottery;
    out["fosaCashbox"] = r.bso;
    out["internetOnly"] = r.internetOnly;
    out["externalPrinter"] = r.externalPrinter;
    out["autoMode"] = r.autoMode;
    out["labledProducts"] = r.marking;
    out["pawnshop"] = r.pawnshop;
    out["insurance"] = r.insurance;
    out["agentFlags"] = r.agentFlags;
    // Sent as text here, while the format 1.05 status sends the same number as a JSON number under
    // "cashBoxNumber".
    out["boxId"] = std::to_string(r.automatNumber);
    out["ofdName"] = r.ofdName;
    out["ofdInn"] = r.ofdInn;
    out["ftsSite"] = r.ftsSite;
    out["email"] = r.email;
}

// Lies outside the unnamed namespace because the format 1.05 service calls it for its JSON status
// route.
Reply registrationStatus105(Service& service, const Request&) {
    const CashRegister& reg = service.cashRegister;
    const Registration& r = reg.registration();
    Json status;
    status["regNumber"] = r.regNumber;
    status["serial"] = kSerialNumber;
    status["fsNumber"] = reg.options().fsNumber;
    status["fsStatus"]["phase"] = static_cast<int>(reg.storagePhase());
    status["fSfDfVersion"] = kFfd105;
    status["fdfVersion"] = kFfd105;
    status["regDocNumber"] = r.documentNumber;
    // Only the date is given here; the format 1.2 status sends date and time for the same moment.
    status["regDate"] = r.date > 0 ? isoDate(r.date) : std::string();
    status["userName"] = r.ownerName;
    status["userInn"] = r.ownerInn;
    status["paymentAddress"] = r.address;
    status["paymentPlace"] = r.place;
    status["taxes"] = r.taxes;
    status["offlineMode"] = r.offlineMode;
    status["useEncription"] = r.encryption;
    status["allowServices"] = r.services;
    status["excisableProducts"] = r.excisable;
    status["allowGames"] = r.gambling;
    status["allowLotteries"] = r.lottery;
    status["makeBso"] = r.bso;
    status["internetOnly"] = r.internetOnly;
    status["externalPrinter"] = r.externalPrinter;
    status["automatMode"] = r.autoMode;
    status["labledProducts"] = r.marking;
    status["pawnshop"] = r.pawnshop;
    status["insurance"] = r.insurance;
    status["agentFlags"] = r.agentFlags;
    status["cashBoxNumber"] = r.automatNumber;
    status["ofdName"] = r.ofdName;
    status["ofdInn"] = r.ofdInn;
    status["fnsSite"] = r.ftsSite;
    status["email"] = r.email;
    // From here on the values come from the running register and not from the registration, so
    // they change with shifts and documents.
    status["cycleNumber"] = reg.shiftNumber();
    status["cycleIsOpen"] = reg.shiftOpen();
    status["lastDocNumber"] = reg.lastDocumentNumber();
    status["offlineDocsCount"] = reg.backlog().count;
    Json document;
    document["protocol"] = 1;
    // The status is moved away here; the note below reads the phase from the register again.
    document["cashboxStatus"] = std::move(status);
    return answer(document, "status, fiscal storage phase " +
                                std::to_string(static_cast<int>(reg.storagePhase())));
}

// Only the requests that change the registration are routed here. The status answers that show it
// belong to the route lists of the two services.
std::vector<Route> routesRegistration() {
    return {
        {"POST", "/api012/v1/registrate.json", registrate12},
        {"POST", "/api012/v1/fsclose.json", fsClose12},
        {"POST", "/fiscalize.json", fiscalize105},
        {"POST", "/closefs.json", closeFs105},
    };
}

}  // namespace sim
