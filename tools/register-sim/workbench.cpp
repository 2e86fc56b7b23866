// The workbench: the faults in the way of each request of the register's
// service, and the register's state as the page shows it.

#include <utility>

#include "service.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// "HH:MM:SS" of the register's clock.
std::string clockOf(std::time_t time) {
    return isoTime(time).substr(11, 8);
}

// Lists all operation types, zero counts included, in the order of the operation codes: index 0 is
// code 1.
Json totalsJson(const std::array<Totals, kOperationTypes>& totals) {
    static constexpr const char* kNames[kOperationTypes] = {"Приход", "Возврат прихода", "Расход",
                                                            "Возврат расхода"};
    Json list = Json::array();
    for (std::size_t i = 0; i < totals.size(); ++i) {
        list.push_back({{"name", kNames[i]},
                        {"count", totals[i].count},
                        {"amount", formatMoney(totals[i].amount)}});
    }
    return list;
}

}  // namespace

// Adds to the front, so the list is newest first and the entry dropped at the back is the oldest.
// One entry comes in per call, so a single removal is enough to hold the limit of 200. The service
// version is not raised here.
void Service::checkedMark(const MarkChecked& checked, std::time_t now) {
    Json entry;
    entry["time"] = clockOf(now);
    entry["mark"] = checked.mark;
    entry["gtin"] = checked.gtin;
    entry["valid"] = checked.valid;
    markChecks.push_front(std::move(entry));
    if (markChecks.size() > 200) {
        markChecks.pop_back();
    }
}

// Runs one request through the faults and then, unless one stops it, through the real handler.
// Offline, Refuse and paper out answer before the handler, so the register does nothing. Error500,
// Drop and Delay act after it: the register has done the work, and only the answer is spoilt or
// late. The notes collect what happened.
Served serveWithFaults(Service& service, Handler handler, const Request& request) {
    Served served;
    // Raised before any early return, so even a request that gets no answer makes the page
    // refresh.
    ++service.version;
    if (service.faults.offline()) {
        served.drop = true;
        served.reply.note = "offline: no answer (fault)";
        served.fault = "касса недоступна";
        return served;
    }
    const std::optional<OperationKind> kind = kindOfPath(request.path);
    // Paths that kindOfPath does not know take no fault and cannot be refused for paper, but while
    // offline they are dropped like the rest.
    const std::optional<Fault> fault = kind ? service.faults.take(*kind) : std::nullopt;
    if (fault) {
        served.fault = fault->describe();
        // Recorded before the action is carried out, with the time and the request it hit.
        service.faults.used(*fault, clockOf(request.now), request.method + " " + request.path);
        if (fault->action == FaultAction::Refuse) {
            served.reply = refusalAt(request.path, {fault->code, fault->message});
            served.reply.note += " (fault)";
            return served;
        }
    }
    // Applies only to operations that print. It comes after the Refuse check, so a Refuse fault's
    // own code and message win over the paper refusal.
    if (kind && prints(*kind) && service.faults.paperOut()) {
        served.reply = refusalAt(request.path, {kNoPaper, "Нет бумаги в принтере ККТ"});
        served.reply.note += " (fault: paper out)";
        return served;
    }
    served.reply = handler(service, request);
    if (fault) {
        switch (fault->action) {
            case FaultAction::Error500:
                served.reply.status = 500;
                served.reply.body = "Внутренняя ошибка сервиса ККТ";
                served.reply.contentType = "text/plain; charset=utf-8";
                served.reply.note += ", then answered 500 (fault)";
                break;
            case FaultAction::Drop:
                // Only marks the outcome: the connection is closed by the caller, and the
                // handler's reply stays in served. The delay below is likewise passed on as a
                // number of seconds, with no waiting here.
                served.drop = true;
                served.reply.note += ", then dropped the connection (fault)";
                break;
            case FaultAction::Delay:
                served.delaySeconds = fault->seconds;
                served.reply.note +=
                    ", answered after " + std::to_string(fault->seconds) + " s (fault)";
                break;
            // Already returned before the handler ran; the case is listed so that the switch names
            // each action.
            case FaultAction::Refuse:
                break;
        }
    }
    return served;
}

// Builds the register part of the page's state from getters only, without changing the register.
// Sums are sent as formatted strings, while counts and document numbers stay numbers.
nlohmann::ordered_json registerState(const CashRegister& reg, std::time_t now) {
    Json state;
    Json shift;
    shift["number"] = reg.shiftNumber();
    shift["open"] = reg.shiftOpen();
    shift["expired"] = reg.shiftExpired(now);
    // Before the first shift there is no opening time, so the key is left out. After a shift
    // closes it remains, because the number stays above zero.
    if (reg.shiftNumber() > 0) {
        shift["openedAt"] = isoTime(reg.shiftOpenedAt());
    }
    // Whole minutes, rounded down: 3599 seconds give 59. A closed shift has age 0.
    shift["ageMinutes"] = reg.shiftOpen() ? (now - reg.shiftOpenedAt()) / 60 : 0;
    shift["receipts"] = reg.receiptsInShift();
    state["shift"] = std::move(shift);
    state["lastDocument"] = reg.lastDocumentNumber();
    const CashMoves moves = reg.shiftCashMoves();
    state["cash"] = {{"drawer", formatMoney(reg.cash())},
                     {"in", formatMoney(moves.in)},
                     {"out", formatMoney(moves.out)}};
    state["sales"] = totalsJson(reg.shiftSales());
    state["corrections"] = totalsJson(reg.shiftCorrections());
    const Backlog backlog = reg.backlog();
    state["backlog"] = {{"count", backlog.count},
                        {"firstNumber", backlog.firstNumber},
                        {"firstTime", backlog.count > 0 ? isoTime(backlog.firstTime) : ""}};
    // Starts as "fiscal", which is why the Fiscal case below has nothing to set.
    const char* phase = "fiscal";
    switch (reg.storagePhase()) {
        case StoragePhase::ReadyForRegistration:
            phase = "ready";
            break;
        case StoragePhase::Closed:
            phase = "closed";
            break;
        case StoragePhase::Fiscal:
            break;
    }
    state["storage"] = {{"number", reg.options().fsNumber},
                        {"phase", phase},
                        {"nearlyFull", reg.storageNearlyFull()}};
    const Registration& r = reg.registration();
    state["registration"] = {{"regNumber", r.regNumber},
                             {"owner", r.ownerName},
                             {"inn", r.ownerInn},
                             {"address", r.address},
                             {"place", r.place},
                             {"ofd", r.ofdName},
                             {"ofdInn", r.ofdInn},
                             {"ftsSite", r.ftsSite},
                             {"email", r.email},
                             {"taxes", r.taxes},
                             {"agentFlags", r.agentFlags},
                             {"documentNumber", r.documentNumber},
                             {"date", r.date > 0 ? isoDate(r.date) : ""}};
    return state;
}

}  // namespace sim
