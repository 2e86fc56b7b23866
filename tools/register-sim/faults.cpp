/*
 * Turns JSON control requests into faults for the simulated register, and shapes refusals and the
 * page's state. A request passes through apply, which either switches a lasting condition at once
 * or validates a one-off fault and appends it to a queue. take later removes the first queued
 * fault that fits an operation, and used files it in a short history that toJson reports beside
 * the queue and the conditions. Some conditions live in this object and the others in the
 * register, so apply, clear and toJson need the register passed in. Nothing here locks, so callers
 * sharing one object between threads must serialize their calls.
 */
#include "faults.h"

#include <array>
#include <utility>

#include <tinyxml2.h>

#include "service.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// One row per operation kind, so that its control name, page label and paper need stay together.
struct KindInfo {
    OperationKind kind;
    const char* id;     // in the control API
    const char* label;  // on the page: "отказ на следующий ..."
    bool prints;
};

// Keep the count equal to the rows: a spare entry would be zero-filled, and kindById would then
// compare against a null id. The first row also serves as the fallback of infoOf.
constexpr std::array<KindInfo, 12> kKinds = {{
    {OperationKind::Status, "status", "запрос состояния", false},
    {OperationKind::Receipt, "receipt", "чек (продажа, возврат)", true},
    {OperationKind::Correction, "correction", "чек коррекции", true},
    {OperationKind::ShiftOpen, "shiftOpen", "открытие смены", true},
    {OperationKind::ShiftClose, "shiftClose", "закрытие смены", true},
    {OperationKind::XReport, "xReport", "X-отчет", true},
    {OperationKind::Cash, "cash", "внесение или выплата", true},
    {OperationKind::Text, "text", "печать текста", true},
    {OperationKind::Copy, "copy", "копия документа", true},
    {OperationKind::Settlements, "settlements", "отчет о состоянии расчетов", true},
    {OperationKind::Mark, "mark", "проверка кода маркировки", false},
    {OperationKind::Registration, "registration", "регистрация или закрытие ФН", true},
}};

// The reference points into the static table, so it stays valid for the whole run.
const KindInfo& infoOf(OperationKind kind) {
    for (const KindInfo& info : kKinds) {
        if (info.kind == kind) {
            return info;
        }
    }
    // Reached just for a value with no row; falling back to the status row keeps the result a
    // valid reference.
    return kKinds[0];
}

// Paths are matched whole and case-sensitively. Several may share a kind: a fault armed for "cash"
// is met by introduction and payout alike, in either dialect.
constexpr std::pair<std::string_view, OperationKind> kPaths[] = {
    {"/api012/v1/cashboxstatus.json", OperationKind::Status},
    {"/api012/v1/cycleopen.json", OperationKind::ShiftOpen},
    {"/api012/v1/cycleclose.json", OperationKind::ShiftClose},
    {"/api012/v1/receipt.json", OperationKind::Receipt},
    {"/api012/v1/correction.json", OperationKind::Correction},
    {"/api012/v1/startlabelschecksession.json", OperationKind::Mark},
    {"/api012/v1/labelcheck.json", OperationKind::Mark},
    {"/api012/v1/xreport.json", OperationKind::XReport},
    {"/api012/v1/introduction.json", OperationKind::Cash},
    {"/api012/v1/payout.json", OperationKind::Cash},
    {"/api012/v1/doccopy.json", OperationKind::Copy},
    {"/api012/v1/print/filename.bb", OperationKind::Text},
    {"/api012/v1/calcreport.json", OperationKind::Settlements},
    {"/api012/v1/registrate.json", OperationKind::Registration},
    {"/api012/v1/fsclose.json", OperationKind::Registration},
    {"/cashboxstatus.xml", OperationKind::Status},
    {"/cashboxstatus.json", OperationKind::Status},
    {"/cycleopen.xml", OperationKind::ShiftOpen},
    {"/xreport.xml", OperationKind::XReport},
    {"/cycleclose.xml", OperationKind::ShiftClose},
    {"/fiscalcheck.xml", OperationKind::Receipt},
    {"/introduction.json", OperationKind::Cash},
    {"/payout.json", OperationKind::Cash},
    {"/printrichtext.xml", OperationKind::Text},
    {"/fiscalize.json", OperationKind::Registration},
    {"/closefs.json", OperationKind::Registration},
};

// An empty result means the name is unknown; "any" is not in the table, so apply handles it before
// calling this.
std::optional<OperationKind> kindById(std::string_view id) {
    for (const KindInfo& info : kKinds) {
        if (id == info.id) {
            return info.kind;
        }
    }
    return std::nullopt;
}

// The length test must come first: with a shorter text the subtraction would wrap around and
// substr would throw.
bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A whole number member within [low, high], or an error text.
std::variant<std::string, int> boundedNumber(const nlohmann::json& request, const char* key,
                                             int low, int high) {
    // A missing key, a string and a fraction such as 5.0 all end in the same error, since the JSON
    // library counts 5.0 as a float.
    const auto found = request.find(key);
    if (found == request.end() || !found->is_number_integer()) {
        return std::string("\"") + key + "\": нужно целое число от " + std::to_string(low) +
               " до " + std::to_string(high);
    }
    // Read as 64 bits so that the range test sees the real size: 4294967297 is rejected here,
    // whereas narrowing to int first could turn it into 1.
    const auto value = found->get<std::int64_t>();
    if (value < low || value > high) {
        return std::string("\"") + key + "\": число должно быть от " + std::to_string(low) +
               " до " + std::to_string(high);
    }
    return static_cast<int>(value);
}

// Shared by the armed list and the used history, so both show a fault in the same form.
Json faultJson(const Fault& fault) {
    // Indexed by the numeric value of FaultAction, so the order must follow the enum: Drop is 2
    // and gives "drop".
    static constexpr const char* kActions[] = {"refuse", "error500", "drop", "delay"};
    Json json;
    json["id"] = fault.id;
    json["fault"] = kActions[static_cast<int>(fault.action)];
    json["kind"] = fault.kind ? infoOf(*fault.kind).id : "any";
    // Code and message, like the seconds below, are written just for the action that uses them; in
    // other faults they hold defaults that would mislead the page.
    if (fault.action == FaultAction::Refuse) {
        json["code"] = fault.code;
        json["message"] = fault.message;
    }
    if (fault.action == FaultAction::Delay) {
        json["seconds"] = fault.seconds;
    }
    json["text"] = fault.describe();
    return json;
}

}  // namespace

// An exact lookup: a path with a trailing slash or other extra text yields no kind.
std::optional<OperationKind> kindOfPath(std::string_view path) {
    for (const auto& [known, kind] : kPaths) {
        if (path == known) {
            return kind;
        }
    }
    return std::nullopt;
}

bool prints(OperationKind kind) {
    return infoOf(kind).prints;
}

Reply refusalAt(std::string_view path, const Refused& refused) {
    // The note is for the log and does not go into the answer's body.
    const std::string note = "refused " + std::to_string(refused.code) + " " + refused.message;
    // The suffix alone picks the format, so the text printing path ending in ".bb" gets its
    // refusal in JSON.
    if (endsWith(path, ".xml")) {
        tinyxml2::XMLDocument doc;
        doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
        tinyxml2::XMLElement* root = doc.NewElement("document");
        doc.InsertEndChild(root);
        root->InsertNewChildElement("result")->SetText(refused.code);
        root->InsertNewChildElement("message")
            ->InsertNewChildElement("resultDescription")
            ->SetText(refused.message.c_str());
        tinyxml2::XMLPrinter printer;
        doc.Print(&printer);
        // The HTTP status stays 200: the refusal is told by the result code in the body, as in the
        // JSON branch.
        return {200, printer.CStr(), "application/xml; charset=utf-8", note};
    }
    Json document;
    // The format 1.05 service's own JSON answers start with their protocol.
    if (path == "/cashboxstatus.json" || path == "/fiscalize.json" || path == "/closefs.json") {
        document["protocol"] = 1;
    }
    // The JSON type keeps insertion order, which is why the protocol member had to be added before
    // this one.
    document["result"] = refused.code;
    document["message"] = refused.message;
    // Compact output; invalid UTF-8 in the message is replaced, where the default handler would
    // throw instead of giving an answer.
    return {200, document.dump(-1, ' ', false, Json::error_handler_t::replace),
            "application/json; charset=utf-8", note};
}

std::string Fault::describe() const {
    const std::string next = kind ? std::string("следующая операция «") + infoOf(*kind).label + "»"
                                  : std::string("следующая операция любого вида");
    switch (action) {
        case FaultAction::Refuse:
            return next + ": отказ " + std::to_string(code) + " «" + message + "»";
        case FaultAction::Error500:
            return next + ": выполнить и ответить ошибкой 500";
        case FaultAction::Drop:
            return next + ": выполнить и оборвать соединение без ответа";
        case FaultAction::Delay:
            return next + ": выполнить и ответить через " + std::to_string(seconds) + " с";
    }
    // Every enumerator returns above; this covers a value outside the enum.
    return next;
}

// Each error return comes before any change, so a rejected request leaves the queue, the
// conditions and the register as they were. The outcome starts as not ok, so those returns need to
// set just the text.
Faults::Outcome Faults::apply(const nlohmann::json& request, CashRegister& reg, std::time_t now) {
    Outcome outcome;
    // The order of the tests matters: reading a missing key from a const JSON object is undefined,
    // so presence is checked before the value is looked at.
    if (!request.is_object() || !request.contains("fault") || !request["fault"].is_string()) {
        outcome.text = "нужен объект JSON с полем \"fault\"";
        return outcome;
    }
    const std::string name = request["fault"].get<std::string>();

    // Conditions: "on" true (the default) sets them, false sets them back.
    const auto on = request.find("on");
    if (on != request.end() && !on->is_boolean()) {
        outcome.text = "\"on\": нужно true или false";
        return outcome;
    }
    const bool set = on == request.end() || on->get<bool>();
    // Conditions return here without taking an id or a place in the queue, so they can be switched
    // even when the queue is full.
    if (name == "offline" || name == "paperOut" || name == "fsNearlyFull" || name == "fsClosed") {
        if (name == "offline") {
            offline_ = set;
        } else if (name == "paperOut") {
            paperOut_ = set;
        } else if (name == "fsNearlyFull") {
            reg.setStorageNearlyFull(set);
        } else {
            reg.setStorageClosed(set);
        }
        outcome.ok = true;
        outcome.text = name + (set ? " on" : " off");
        return outcome;
    }
    if (name == "shiftExpired") {
        if (!set) {
            reg.restoreShiftAge();
            outcome.ok = true;
            outcome.text = "shift age restored";
            return outcome;
        }
        // With no shift open, ageing has to begin with opening one, so whatever makes the register
        // refuse a fiscal document stops it. A shift that is already open skips this test.
        if (!reg.shiftOpen() && reg.refuseFiscalDocument()) {
            outcome.text = "смену не открыть: " + reg.refuseFiscalDocument()->message;
            return outcome;
        }
        // The age is 25 * 60 * 60 = 90000 seconds, one hour past the 24-hour limit.
        outcome.shiftOpened = reg.ageShift(kExpiredShiftAge, now);
        outcome.ok = true;
        outcome.text = "shift " + std::to_string(reg.shiftNumber()) + " opened 25 hours ago";
        return outcome;
    }

    Fault fault;
    if (name == "refuse") {
        fault.action = FaultAction::Refuse;
    } else if (name == "error500") {
        fault.action = FaultAction::Error500;
    } else if (name == "drop") {
        fault.action = FaultAction::Drop;
    } else if (name == "delay") {
        fault.action = FaultAction::Delay;
    } else {
        outcome.text = "неизвестная неисправность \"" + name +
                       "\" (refuse, error500, drop, delay, offline, paperOut, shiftExpired, "
                       "fsNearlyFull, fsClosed)";
        return outcome;
    }
    const auto kind = request.find("kind");
    // An absent kind and "any" both leave the field empty, which matches every operation. Anything
    // else must name a table row; a number or null is treated as an unknown name.
    if (kind != request.end() && !(kind->is_string() && kind->get<std::string>() == "any")) {
        fault.kind = kind->is_string() ? kindById(kind->get<std::string>()) : std::nullopt;
        if (!fault.kind) {
            std::string known = "any";
            // Built from the table, so the error text lists new kinds without a change here.
            for (const KindInfo& info : kKinds) {
                known += std::string(", ") + info.id;
            }
            outcome.text = "\"kind\": нужен один из видов: " + known;
            return outcome;
        }
    }
    if (fault.action == FaultAction::Refuse) {
        // A refusal with code 0 would read as success.
        auto code = boundedNumber(request, "code", 1, 9999);
        // The variant holds text just when the check failed, so it must be tested before the
        // number is taken.
        if (auto* error = std::get_if<std::string>(&code)) {
            outcome.text = *error;
            return outcome;
        }
        fault.code = std::get<int>(code);
        const auto message = request.find("message");
        // The limit counts bytes, not letters: a Cyrillic letter takes two in UTF-8, so 500 bytes
        // hold about 250 of them.
        if (message == request.end() || !message->is_string() ||
            message->get<std::string>().empty() || message->get<std::string>().size() > 500) {
            outcome.text = "\"message\": нужен текст отказа, до 500 байт";
            return outcome;
        }
        fault.message = message->get<std::string>();
    }
    if (fault.action == FaultAction::Delay) {
        auto seconds = boundedNumber(request, "seconds", 1, kMaxDelaySeconds);
        if (auto* error = std::get_if<std::string>(&seconds)) {
            outcome.text = *error;
            return outcome;
        }
        fault.seconds = std::get<int>(seconds);
    }
    // Checked after validation, so a malformed request reports its own error even when the queue
    // is full.
    if (armed_.size() >= kMaxArmed) {
        outcome.text = "взведено уже " + std::to_string(kMaxArmed) + " неисправностей";
        return outcome;
    }
    // The id is taken once nothing can be rejected any more, so failed requests leave no gaps. It
    // must be set before describing and storing the fault, because the queue keeps a copy.
    fault.id = ++lastId_;
    armed_.push_back(fault);
    outcome.ok = true;
    outcome.text = "armed #" + std::to_string(fault.id) + ": " + fault.describe();
    return outcome;
}

// The used history and the id counter are kept, so a fault armed afterwards does not repeat the id
// of an earlier one in the history.
void Faults::clear(CashRegister& reg) {
    armed_.clear();
    offline_ = false;
    paperOut_ = false;
    reg.setStorageNearlyFull(false);
    reg.setStorageClosed(false);
    reg.restoreShiftAge();
}

// Arming order decides, not how specific the fault is. With "cash" then "any" armed, a receipt
// takes the second and leaves the first; with "any" armed first, a cash operation takes that one.
std::optional<Fault> Faults::take(OperationKind kind) {
    for (auto it = armed_.begin(); it != armed_.end(); ++it) {
        if (!it->kind || *it->kind == kind) {
            // Copied before the erase, which destroys the element and invalidates the iterator;
            // the loop is left at once for the same reason.
            Fault fault = *it;
            armed_.erase(it);
            return fault;
        }
    }
    return std::nullopt;
}

// Called apart from take, since the fault has already left the queue and the caller supplies the
// time and the request text.
void Faults::used(const Fault& fault, const std::string& time, const std::string& request) {
    Json entry = faultJson(fault);
    entry["usedAt"] = time;
    entry["request"] = request;
    used_.push_front(std::move(entry));
    // One entry is added per call, so dropping one from the old end is enough to hold the history
    // at 50.
    if (used_.size() > 50) {
        used_.pop_back();
    }
}

Faults::Json Faults::toJson(const CashRegister& reg) const {
    Json json;
    // Started as an explicit array so that an empty queue is written as [] and not as null.
    Json armed = Json::array();
    for (const Fault& fault : armed_) {
        armed.push_back(faultJson(fault));
    }
    json["armed"] = std::move(armed);
    // A list of pairs that begin with strings becomes a JSON object. Two values come from this
    // object's flags and three are asked of the register, so the page sees its present state.
    json["conditions"] = {{"offline", offline_},
                          {"paperOut", paperOut_},
                          {"shiftExpired", reg.shiftAged()},
                          {"fsNearlyFull", reg.storageNearlyFull()},
                          {"fsClosed", reg.storageClosedByFault()}};
    Json used = Json::array();
    for (const Json& entry : used_) {
        used.push_back(entry);
    }
    json["used"] = std::move(used);
    Json kinds = Json::array();
    // The page gets ids and labels in table order; "any" is not among them.
    for (const KindInfo& info : kKinds) {
        kinds.push_back({{"id", info.id}, {"label", info.label}});
    }
    json["kinds"] = std::move(kinds);
    return json;
}

}  // namespace sim
