// The format 1.2 service: JSON under "/api012/v1/". Every answer the register
// gives to a well-formed request is status 200 with a "result": 0 for success,
// any other number with a "message" for a refusal.

#include <nlohmann/json.hpp>

#include "service.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

// Turns JSON requests into calls on the shared cash register and its outcomes back into JSON. A
// handler that needs a body reads it with readDocument, asks the register, and leaves through
// refusal at the first Refused; otherwise it fills a "document" on top of success() and sends it
// through answer. Shift openings, closings and receipts are printed on the tape only once the
// register has accepted them. Receipts and corrections share one path, which looks for a repeated
// request first and remembers its answer last. The handlers take no lock themselves: addRoutes in
// main.cpp runs them under one mutex.
constexpr const char* kJsonType = "application/json; charset=utf-8";

// Dumps on one line, with Russian text left as UTF-8 rather than escaped. The replace handler
// matters because dump() otherwise throws on a string that is not valid UTF-8. The note does not
// reach the client; it ends up in the log line.
Reply answer(const Json& document, std::string note) {
    return {200, document.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType,
            std::move(note)};
}

// Also handed to answerRepeat as a callback, so that a refusal made there has this service's form;
// its signature has to keep fitting that use.
Reply refusal(const Refused& refused) {
    Json document;
    document["result"] = refused.code;
    document["message"] = refused.message;
    return answer(document, "refused " + std::to_string(refused.code) + " " + refused.message);
}

// The base of a successful answer. Json is an ordered type, so "result" and "message" stay ahead
// of whatever the caller adds.
Json success() {
    Json document;
    document["result"] = 0;
    document["message"] = "";
    return document;
}

// The request's "document" object, or a refusal.
std::variant<Refused, Json> readDocument(const std::string& body) {
    // The false turns exceptions off: broken JSON comes back as a discarded value and becomes a
    // refusal instead of an exception out of the handler.
    Json request = Json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return Refused{kBadRequest, "Неверный формат запроса: тело не является объектом JSON"};
    }
    auto document = request.find("document");
    if (document == request.end() || !document->is_object()) {
        return Refused{kBadRequest, "Неверный формат запроса: нет объекта document"};
    }
    // Copied out, since the request it belongs to ends with this function.
    return *document;
}

// A missing member and one of another type both read as an empty string, so "quantity": 2 given as
// a number is the same as no quantity. Callers cannot tell the two apart.
std::string textOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A money member: absent is zero; present it must be a sum.
std::optional<Refused> readMoney(const Json& object, const char* key, Kopecks& target,
                                 const std::string& where) {
    // An absent member leaves the target untouched, so the caller must pass one that already holds
    // the zero it wants.
    const auto found = object.find(key);
    if (found == object.end()) {
        return std::nullopt;
    }
    // Sums are accepted as strings only. A JSON number or null gives no value here and is refused
    // below, as a negative sum is.
    const std::optional<Kopecks> value =
        found->is_string() ? parseMoney(found->get<std::string>()) : std::nullopt;
    if (!value || *value < 0) {
        // The offending value is quoted as JSON, so "cash": 5 is reported as "Неверная сумма
        // оплаты cash=5".
        return Refused{kBadRequest,
                       "Неверная сумма " + where + key + "=" +
                           found->dump(-1, ' ', false, Json::error_handler_t::replace)};
    }
    target = *value;
    return std::nullopt;
}

// Appends to items rather than replacing them, because readReceipt calls it once per list. A
// missing list is no error. After a refusal the positions read so far remain in items, and the
// caller drops the whole receipt.
std::optional<Refused> readItems(const Json& document, const char* key, bool marked,
                                 std::vector<Item>& items) {
    const auto list = document.find(key);
    if (list == document.end()) {
        return std::nullopt;
    }
    if (!list->is_array()) {
        return Refused{kBadRequest,
                       std::string("Неверный формат запроса: ") + key + " не является массивом"};
    }
    for (const Json& position : *list) {
        // Numbered over both lists together: after two entries in "operations", the first of
        // "labledOperations" is position 3.
        const std::string where = "позиции " + std::to_string(items.size() + 1) + ": ";
        // The presence of "cost" is checked here because readMoney would let a missing one pass as
        // zero.
        if (!position.is_object() || !position.contains("cost")) {
            return Refused{kBadRequest, "Нет суммы " + where + "cost"};
        }
        Item item;
        item.name = textOf(position, "name");
        item.marked = marked;
        if (auto refused = readMoney(position, "cost", item.cost, where)) {
            return refused;
        }
        // For the tape only: what does not read stays off it.
        item.quantity = textOf(position, "quantity");
        if (const auto price = parseMoney(textOf(position, "price"))) {
            item.price = *price;
        }
        // The range is checked on the double before the cast, so the int is between 1 and 99: 18.5
        // becomes 18, while 0.5, 99.5 and a rate given as a string are ignored.
        if (const auto rate = position.find("vatRate");
            rate != position.end() && rate->is_number() && rate->get<double>() >= 1 &&
            rate->get<double>() <= 99) {
            item.vatRate = static_cast<int>(rate->get<double>());
        }
        if (const auto vat = parseMoney(textOf(position, "costVat"))) {
            item.vat = *vat;
        }
        // The mark is taken from the result of its earlier check, under the same "rawLabel" name
        // that labelCheck answers with. A missing result is not refused here; checkedMark is then
        // simply not set.
        if (marked) {
            const auto result = position.find("labelCheckResult");
            if (result != position.end() && result->is_object()) {
                item.checkedMark = textOf(*result, "rawLabel");
            }
        }
        items.push_back(std::move(item));
    }
    return std::nullopt;
}

// Only reads: the register is not touched until the whole receipt has been understood, so a
// refusal from here has registered nothing.
std::variant<Refused, ReceiptRequest> readReceipt(const Json& document, bool correction) {
    ReceiptRequest receipt;
    receipt.correction = correction;
    const auto attr = document.find("paymentAttr");
    // A value such as 1.0 or "1" is not an integer in JSON terms and leaves the operation at its
    // default.
    if (attr != document.end() && attr->is_number_integer()) {
        receipt.operation = attr->get<int>();
    }
    receipt.cashier = textOf(document, "cashier");
    const auto reason = document.find("correctionReason");
    // Only the presence of a reason is passed on, not its contents; an empty object counts as
    // none.
    receipt.hasCorrectionReason =
        reason != document.end() && reason->is_object() && !reason->empty();

    Payments& paid = receipt.payments;
    // The pointers lead into receipt.payments, so each sum lands directly in the receipt that is
    // returned. With several bad sums, the first in this order is the one reported.
    for (const auto& [key, target] : {std::pair<const char*, Kopecks*>{"cash", &paid.cash},
                                      {"card", &paid.card},
                                      {"prepay", &paid.prepay},
                                      {"postpay", &paid.postpay},
                                      {"barter", &paid.barter}}) {
        if (auto refused = readMoney(document, key, *target, "оплаты ")) {
            return *refused;
        }
    }
    // With a card terminal at the register the driver leaves "card" out and
    // sends the terminal's payments instead.
    const auto cardPayments = document.find("cardPayments");
    // A "card" member of any value switches this off, so card money is not counted twice. Without
    // it, payments of 100.00 and 50.00 give 150.00 by card; an entry that is not an object adds
    // nothing.
    if (!document.contains("card") && cardPayments != document.end() && cardPayments->is_array()) {
        for (const Json& payment : *cardPayments) {
            Kopecks amount = 0;
            if (payment.is_object()) {
                if (auto refused = readMoney(payment, "amount", amount, "cardPayments ")) {
                    return *refused;
                }
            }
            paid.card += amount;
        }
    }

    if (auto refused = readItems(document, "operations", false, receipt.items)) {
        return *refused;
    }
    if (auto refused = readItems(document, "labledOperations", true, receipt.items)) {
        return *refused;
    }
    return receipt;
}

Json statusDocument(const CashRegister& reg) {
    const Backlog backlog = reg.backlog();
    Json transport;
    transport["messagesCount"] = backlog.count;
    transport["firstDocNumber"] = backlog.firstNumber;
    // With an empty backlog there is no first document, so its time is left out while the count
    // and number are still sent.
    if (backlog.count > 0) {
        transport["firstDocDt"] = isoTime(backlog.firstTime);
    }
    Json fs;
    fs["fsNumber"] = reg.options().fsNumber;
    fs["cycle"] = reg.shiftNumber();
    fs["cycleIsOpen"] = reg.shiftOpen();
    // Number 0 means that no shift has been opened yet. A closed shift still gives its opening
    // time.
    if (reg.shiftNumber() > 0) {
        fs["cycleOpenDt"] = isoTime(reg.shiftOpenedAt());
    }
    fs["receipt"] = reg.receiptsInShift();
    fs["status"]["lastFd"] = reg.lastDocumentNumber();
    fs["transport"] = std::move(transport);
    Json document = success();
    document["status"]["regNumber"] = reg.options().registrationNumber;
    document["status"]["fs"] = std::move(fs);
    addRegistrationStatus12(reg, document["status"]);
    return document;
}

Reply status(Service& service, const Request&) {
    const CashRegister& reg = service.cashRegister;
    return answer(statusDocument(reg), std::string("shift ") + std::to_string(reg.shiftNumber()) +
                                           (reg.shiftOpen() ? " open" : " closed"));
}

// Takes the document by value so that callers can move theirs in and take it back. Only the
// overflow flag follows the register; the two expiry flags are constant.
Json shiftFlags(Json document, const CashRegister& reg) {
    document["fsIsExpired"] = false;
    document["fsIsOwerFlow"] = reg.storageNearlyFull();
    document["fsIsNearExpired"] = false;
    return document;
}

Reply openShift(Service& service, const Request& request) {
    auto read = readDocument(request.body);
    if (auto* refused = std::get_if<Refused>(&read)) {
        return refusal(*refused);
    }
    // Refers into read, which must therefore outlive every use of input.
    const Json& input = std::get<Json>(read);
    // The time is the one stamped on the request, not a fresh reading of the clock.
    auto outcome = service.cashRegister.openShift(textOf(input, "cashier"), request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const ShiftOpened& opened = std::get<ShiftOpened>(outcome);
    service.tape.print(shiftOpenedDocument(service.cashRegister, opened, textOf(input, "cashier")));
    Json document;
    document["cycle"] = opened.shift;
    document["docNumber"] = opened.document.number;
    document["dt"] = isoTime(opened.document.time);
    document["fiscalCode"] = opened.document.fiscalSign;
    Json reply = success();
    reply["document"] = shiftFlags(std::move(document), service.cashRegister);
    return answer(reply, "shift " + std::to_string(opened.shift) + " opened, FD " +
                             std::to_string(opened.document.number));
}

Json countersOf(const std::array<Totals, kOperationTypes>& totals) {
    // Paired with the totals by index, so the order must match the register's operation types. If
    // kOperationTypes grows, a name must be added too, or the new slot holds a null pointer.
    static constexpr const char* kKeys[kOperationTypes] = {"debit", "debitRefund", "credit",
                                                           "creditRefund"};
    Json counters;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        counters[kKeys[i]]["count"] = totals[i].count;
        counters[kKeys[i]]["totalAmount"] = formatMoney(totals[i].amount);
    }
    return counters;
}

Reply closeShift(Service& service, const Request& request) {
    auto read = readDocument(request.body);
    if (auto* refused = std::get_if<Refused>(&read)) {
        return refusal(*refused);
    }
    const Json& input = std::get<Json>(read);
    auto outcome = service.cashRegister.closeShift(textOf(input, "cashier"), request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const ShiftClosed& closed = std::get<ShiftClosed>(outcome);
    service.tape.print(shiftClosedDocument(service.cashRegister, closed, textOf(input, "cashier")));
    Json document;
    document["cycle"] = closed.shift;
    document["docNumber"] = closed.document.number;
    document["dt"] = isoTime(closed.document.time);
    document["fiscalCode"] = closed.document.fiscalSign;
    document = shiftFlags(std::move(document), service.cashRegister);
    document["receiptsCount"] = closed.receipts;
    document["notSendedDocs"] = closed.backlog.count;
    document["firstNotSendedDoc"] = closed.backlog.firstNumber;
    // The date is sent only when something is unsent; the two members above it are sent in any
    // case.
    if (closed.backlog.count > 0) {
        document["firstNotSendedDocDt"] = isoDate(closed.backlog.firstTime);
    }
    Json counters = countersOf(closed.sales);
    // Nested beside the four sales keys, with the same four keys inside.
    counters["corrections"] = countersOf(closed.corrections);
    document["fsCounters"] = std::move(counters);
    Json reply = success();
    reply["document"] = std::move(document);
    return answer(reply, "shift " + std::to_string(closed.shift) + " closed with " +
                             std::to_string(closed.receipts) + " receipt(s), FD " +
                             std::to_string(closed.document.number) +
                             cashMovesNote(service.cashRegister));
}

Reply registerReceipt(Service& service, const Request& request, bool correction) {
    const std::string externalId = request.queryValue("externalId");
    const std::string identifier = externalId.empty() ? "" : "externalId " + externalId;
    // Must come before anything reaches the register: a request recognised as a repeat gets its
    // reply here and is not registered a second time.
    if (auto repeated = answerRepeat(service, identifier, request, request.body, refusal)) {
        return *repeated;
    }
    auto read = readDocument(request.body);
    if (auto* refused = std::get_if<Refused>(&read)) {
        return refusal(*refused);
    }
    auto receipt = readReceipt(std::get<Json>(read), correction);
    if (auto* refused = std::get_if<Refused>(&receipt)) {
        return refusal(*refused);
    }
    auto outcome =
        service.cashRegister.registerReceipt(std::get<ReceiptRequest>(receipt), request.now);
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const ReceiptRegistered& done = std::get<ReceiptRegistered>(outcome);
    service.tape.print(
        receiptDocument(service.cashRegister, std::get<ReceiptRequest>(receipt), done));
    Json document;
    document["cycle"] = done.shift;
    document["dt"] = isoTime(done.document.time);
    document["docNumber"] = done.document.number;
    document["receipt"] = done.receiptInShift;
    document["total"] = formatMoney(done.total);
    document["change"] = formatMoney(done.change);
    document["fsNumber"] = service.cashRegister.options().fsNumber;
    document["ftsSite"] = service.cashRegister.options().ftsSite;
    document["fiscalCode"] = done.document.fiscalSign;
    Json reply = success();
    reply["document"] = std::move(document);
    Reply result = answer(
        reply, std::string(correction ? "correction " : "receipt ") +
                   std::to_string(done.receiptInShift) + " of shift " + std::to_string(done.shift) +
                   ", total " + formatMoney(done.total) + ", FD " +
                   std::to_string(done.document.number) + ", FP " + done.document.fiscalSign);
    // Reached only after a successful registration, with the same identifier and body that
    // answerRepeat was given. The refusals above return earlier, so they are not remembered here.
    rememberAnswer(service, identifier, request, request.body, result, done.document.number);
    return result;
}

// A route's handler has no room for the correction flag, so this and the next function each fix
// it.
Reply receipt(Service& service, const Request& request) {
    return registerReceipt(service, request, false);
}

Reply correction(Service& service, const Request& request) {
    return registerReceipt(service, request, true);
}

// Keeps no state: labelCheck does not ask whether a session was started.
Reply markSession(Service&, const Request&) {
    return answer(success(), "marking-code session");
}

Reply labelCheck(Service& service, const Request& request) {
    auto read = readDocument(request.body);
    if (auto* refused = std::get_if<Refused>(&read)) {
        return refusal(*refused);
    }
    const Json& input = std::get<Json>(read);
    auto outcome = service.cashRegister.checkMark(textOf(input, "rawLabel"));
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    const MarkChecked& checked = std::get<MarkChecked>(outcome);
    // An invalid mark is recorded as well, and still answered with result 0; only a Refused from
    // the register gives another number.
    service.checkedMark(checked, request.now);
    Json document;
    document["rawLabel"] = checked.mark;
    if (!checked.gtin.empty()) {
        document["gtin"] = checked.gtin;
    }
    // 2105: the request was processed; 2109: the planned status is right (1)
    // or not (0); 2106 as bits: code checked (1), code valid (2), status
    // checked (4), status valid (8).
    document["reqCode2105"] = 0;
    document["st2109"] = checked.valid ? 1 : 0;
    // 15 is 1+2+4+8, both checks made and passed; 5 is 1+4, both made and neither passed.
    document["reqResult"] = checked.valid ? 15 : 5;
    // Sent back unchanged, whatever their JSON type; one the request lacks is not added.
    for (const char* echoed : {"quantity", "unit", "expectedStatus"}) {
        if (input.contains(echoed)) {
            document[echoed] = input[echoed];
        }
    }
    Json reply = success();
    reply["document"] = std::move(document);
    return answer(reply, std::string("mark ") + (checked.valid ? "valid" : "NOT valid"));
}

}  // namespace

// addRoutes in main.cpp registers "GET" routes as GET and any other method as POST, so a different
// method here would not take effect.
std::vector<Route> routesV12() {
    return {
        {"GET", "/api012/v1/cashboxstatus.json", status},
        {"POST", "/api012/v1/cycleopen.json", openShift},
        {"POST", "/api012/v1/cycleclose.json", closeShift},
        {"POST", "/api012/v1/receipt.json", receipt},
        {"POST", "/api012/v1/correction.json", correction},
        {"GET", "/api012/v1/startlabelschecksession.json", markSession},
        {"POST", "/api012/v1/labelcheck.json", labelCheck},
    };
}

}  // namespace sim
