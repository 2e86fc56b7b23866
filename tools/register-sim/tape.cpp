/*
 * Builds every printed document as an ordered JSON object and keeps the latest ones in a deque,
 * oldest at the front. A maker starts with newDocument and appends its rows in print order through
 * add; fiscal documents end with fiscalFooter, which also stores the number under "fd".
 * Tape::print then assigns the id and trims the roll. Tape::fiscalDocument and Tape::markRepeat
 * find a document by that "fd", so one built without the footer cannot be looked up. The makers
 * only read the register, and several take live values from it, so they must run before its state
 * moves on.
 */
#include "tape.h"

#include <array>
#include <utility>

#include "qr_svg.h"

namespace sim {

namespace {

// "2024-03-05T10:20:30Z" (the register's local clock) -> "05.03.2024 10:20".
std::string printedTime(std::time_t time) {
    // The fixed offsets rely on the full-width ISO form: day at 8, month at 5, year at 0 and
    // "HH:MM" at 11. substr throws std::out_of_range if the text ends before an offset.
    const std::string iso = isoTime(time);
    return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4) + " " +
           iso.substr(11, 5);
}

// An empty right side leaves out the "r" key altogether, so a reader of the rows must treat it as
// optional.
TapeJson row(std::string left, std::string right = {}) {
    TapeJson r;
    r["l"] = std::move(left);
    if (!right.empty()) {
        r["r"] = std::move(right);
    }
    return r;
}

TapeJson centred(std::string text) {
    TapeJson r;
    r["c"] = std::move(text);
    return r;
}

TapeJson rule() {
    TapeJson r;
    r["rule"] = true;
    return r;
}

// The picture is made while the document is built and stored beside its text, so copying the row
// copies both and needs no second drawing.
TapeJson qrRow(const std::string& content) {
    TapeJson r;
    r["qr"] = content;
    r["svg"] = qrSvg(content);
    return r;
}

// "rows" is made an array at once, so it is present as a list even before the first row. Tape's
// lookups read "kind" without checking that it exists, so every document should begin here.
TapeJson newDocument(const char* kind, std::string title, std::time_t time) {
    TapeJson document;
    document["kind"] = kind;
    document["title"] = std::move(title);
    document["time"] = printedTime(time);
    document["rows"] = TapeJson::array();
    return document;
}

void add(TapeJson& document, TapeJson r) {
    document["rows"].push_back(std::move(r));
}

// The owner's lines every fiscal document starts with.
void ownerHeader(TapeJson& document, const CashRegister& reg) {
    const Registration& r = reg.registration();
    for (const std::string* line : {&r.ownerName, &r.address, &r.place}) {
        // Empty owner fields give no blank line; the closing rule is printed even when all of them
        // are empty.
        if (!line->empty()) {
            add(document, centred(*line));
        }
    }
    if (!r.ownerInn.empty()) {
        add(document, centred("ИНН " + r.ownerInn));
    }
    add(document, rule());
}

// The fiscal attributes every fiscal document ends with.
void fiscalFooter(TapeJson& document, const CashRegister& reg, const FiscalDocument& fiscal) {
    add(document, rule());
    add(document, row("РН ККТ", reg.options().registrationNumber));
    add(document, row("ФН", reg.options().fsNumber));
    add(document, row("ФД", std::to_string(fiscal.number)));
    add(document, row("ФП", fiscal.fiscalSign));
    // The same values as in the rows, but as plain fields: "fd" stays a number because Tape's
    // lookups compare it with an int.
    document["fd"] = fiscal.number;
    document["fp"] = fiscal.fiscalSign;
}

// Operations count from 1, so 1 gives "ПРИХОД" at index 0. A value out of range gives an empty
// string rather than null, since callers build a std::string from the result.
const char* operationName(int operation) {
    static constexpr std::array<const char*, kOperationTypes> kNames = {
        "ПРИХОД", "ВОЗВРАТ ПРИХОДА", "РАСХОД", "ВОЗВРАТ РАСХОДА"};
    return operation >= 1 && operation <= kOperationTypes
               ? kNames[static_cast<std::size_t>(operation - 1)]
               : "";
}

// Tag 1199 codes as the receipt names them.
std::string vatName(int rate) {
    static constexpr std::array<const char*, 10> kNames = {
        "НДС 20%", "НДС 10%", "НДС 20/120", "НДС 10/110", "НДС 0%",
        "БЕЗ НДС", "НДС 5%",  "НДС 7%",     "НДС 5/105",  "НДС 7/107"};
    // Codes count from 1: 6 gives "БЕЗ НДС" at index 5, and an unlisted 11 is printed as "НДС (код
    // 11)" instead of being dropped.
    return rate >= 1 && rate <= 10 ? kNames[static_cast<std::size_t>(rate - 1)]
                                   : "НДС (код " + std::to_string(rate) + ")";
}

// Prints a row for every operation type, zero totals included, so the block has the same height in
// each report. totals[0] belongs to type 1.
void counters(TapeJson& document, const char* heading,
              const std::array<Totals, kOperationTypes>& totals) {
    add(document, centred(heading));
    for (int type = 1; type <= kOperationTypes; ++type) {
        const Totals& t = totals[static_cast<std::size_t>(type - 1)];
        add(document, row(std::string(operationName(type)) + " (" + std::to_string(t.count) + ")",
                          formatMoney(t.amount)));
    }
}

void backlogRows(TapeJson& document, const Backlog& backlog) {
    add(document, row("НЕПЕРЕДАННЫХ ФД", std::to_string(backlog.count)));
    // With nothing waiting there is no first document, so its number and time are left out.
    if (backlog.count > 0) {
        add(document, row("ПЕРВЫЙ НЕПЕРЕДАННЫЙ ФД", std::to_string(backlog.firstNumber)));
        add(document, row("ОТ", printedTime(backlog.firstTime)));
    }
}

}  // namespace

std::string receiptQrText(std::time_t time, Kopecks total, const std::string& fsNumber,
                          int documentNumber, const std::string& fiscalSign, int operation) {
    const std::string iso = isoTime(time);  // 2024-03-05T10:20:30Z
    // The offsets pick out the digits and step over '-' and ':', so the time above gives
    // "20240305T1020"; the seconds are dropped.
    const std::string stamp = iso.substr(0, 4) + iso.substr(5, 2) + iso.substr(8, 2) + "T" +
                              iso.substr(11, 2) + iso.substr(14, 2);
    return "t=" + stamp + "&s=" + formatMoney(total) + "&fn=" + fsNumber +
           "&i=" + std::to_string(documentNumber) + "&fp=" + fiscalSign +
           "&n=" + std::to_string(operation);
}

// Ids start at 1 and are not reused when old documents fall off: after the 501st print the roll
// holds ids 2 to 501.
void Tape::print(TapeJson document) {
    document["id"] = ++printed_;
    documents_.push_back(std::move(document));
    while (documents_.size() > kKept) {
        documents_.pop_front();
    }
}

// The newest document is at the back, hence the reverse walk. The result holds copies, and a count
// above the number kept simply gives them all.
TapeJson Tape::newestFirst(std::size_t count) const {
    TapeJson list = TapeJson::array();
    for (auto it = documents_.rbegin(); it != documents_.rend() && list.size() < count; ++it) {
        list.push_back(*it);
    }
    return list;
}

// Searches from the newest end, so if two kept documents share a number the later one wins. The
// pointer refers into the deque: it survives further prints until its own document falls off the
// front, and must not be held beyond that.
const TapeJson* Tape::fiscalDocument(int number) const {
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        const auto fd = it->find("fd");
        if (fd != it->end() && *fd == number && (*it)["kind"] != "copy") {
            return &*it;
        }
    }
    return nullptr;
}

void Tape::markRepeat(int number, TapeJson mark) {
    for (auto it = documents_.rbegin(); it != documents_.rend(); ++it) {
        const auto fd = it->find("fd");
        if (fd != it->end() && *fd == number && (*it)["kind"] != "copy") {
            // The first mark creates the field: operator[] inserts null, and push_back turns null
            // into an array. Documents never asked for again therefore have no "repeats" key.
            TapeJson& marks = (*it)["repeats"];
            marks.push_back(std::move(mark));
            // One mark is added per call, so dropping the oldest one is enough: the 21st mark
            // removes the first.
            if (marks.size() > kRepeatMarks) {
                marks.erase(marks.begin());
            }
            return;
        }
    }
}

// Builds the receipt twice over: as rows to read, and as the plain fields "operation",
// "positions", "total" and "qr" for use without parsing the rows. Names, quantities and payments
// come from the request, while number, shift, total, change and fiscal sign come from the
// registered outcome. Nothing is added up here, so the printed sums are exactly those handed in.
TapeJson receiptDocument(const CashRegister& reg, const ReceiptRequest& receipt,
                         const ReceiptRegistered& done) {
    TapeJson document = newDocument(receipt.correction ? "correction" : "receipt",
                                    receipt.correction ? "КАССОВЫЙ ЧЕК КОРРЕКЦИИ" : "КАССОВЫЙ ЧЕК",
                                    done.document.time);
    ownerHeader(document, reg);
    add(document, centred(document["title"].get<std::string>()));
    add(document, centred(operationName(receipt.operation)));
    add(document,
        row("Чек " + std::to_string(done.receiptInShift) + ", смена " + std::to_string(done.shift),
            printedTime(done.document.time)));
    add(document, rule());
    TapeJson positions = TapeJson::array();
    int number = 0;
    for (const Item& item : receipt.items) {
        ++number;
        add(document, row(std::to_string(number) + ". " + item.name));
        // The "quantity x price" line needs both values. When either is missing, only the cost is
        // printed, with an empty left side.
        if (!item.quantity.empty() && item.price) {
            add(document, row("  " + item.quantity + " x " + formatMoney(*item.price),
                              "=" + formatMoney(item.cost)));
        } else {
            add(document, row("", "=" + formatMoney(item.cost)));
        }
        // Rate 0 stands for no VAT row at all. A rate without an amount still prints its name, and
        // row then leaves out the right side.
        if (item.vatRate != 0) {
            add(document,
                row("  " + vatName(item.vatRate), item.vat ? formatMoney(*item.vat) : ""));
        }
        // A marked item always gets a line: an empty checkedMark prints "без кода", a filled one
        // "код проверен".
        if (item.marked) {
            add(document, row("  [М] " + (item.checkedMark.empty() ? std::string("без кода")
                                                                   : std::string("код проверен"))));
        }
        // Each inner pair starts with a string, so nlohmann::json reads the braces as one object
        // with "name" and "cost", not as nested arrays.
        positions.push_back({{"name", item.name}, {"cost", formatMoney(item.cost)}});
    }
    for (const std::string& text : receipt.printedTexts) {
        add(document, row(text));
    }
    add(document, rule());
    add(document, row("ИТОГ", "=" + formatMoney(done.total)));
    const Payments& paid = receipt.payments;
    // The order of this table is the print order. Zero amounts are skipped below, so a receipt
    // paid in cash alone shows one payment row.
    const std::pair<const char*, Kopecks> kPayments[] = {
        {"НАЛИЧНЫМИ", paid.cash},
        {"БЕЗНАЛИЧНЫМИ", paid.card},
        {"ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС)", paid.prepay},
        {"ПОСЛЕДУЮЩАЯ ОПЛАТА (КРЕДИТ)", paid.postpay},
        {"ИНАЯ ФОРМА ОПЛАТЫ", paid.barter}};
    for (const auto& [name, amount] : kPayments) {
        if (amount != 0) {
            add(document, row(name, "=" + formatMoney(amount)));
        }
    }
    if (done.change != 0) {
        add(document, row("СДАЧА", "=" + formatMoney(done.change)));
    }
    if (!receipt.cashier.empty()) {
        add(document, row("КАССИР", receipt.cashier));
    }
    add(document, row("САЙТ ФНС", reg.options().ftsSite));
    fiscalFooter(document, reg, done.document);
    // Built once and used for both the printed code and the "qr" field, so the two cannot differ.
    const std::string qr =
        receiptQrText(done.document.time, done.total, reg.options().fsNumber, done.document.number,
                      done.document.fiscalSign, receipt.operation);
    add(document, qrRow(qr));
    document["operation"] = receipt.operation;
    document["positions"] = std::move(positions);
    document["total"] = formatMoney(done.total);
    document["qr"] = qr;
    return document;
}

TapeJson shiftOpenedDocument(const CashRegister& reg, const ShiftOpened& opened,
                             const std::string& cashier) {
    TapeJson document = newDocument("shiftOpen", "ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ", opened.document.time);
    ownerHeader(document, reg);
    add(document, centred("ОТЧЕТ ОБ ОТКРЫТИИ СМЕНЫ"));
    add(document, row("СМЕНА", std::to_string(opened.shift)));
    add(document, row("ДАТА, ВРЕМЯ", printedTime(opened.document.time)));
    if (!cashier.empty()) {
        add(document, row("КАССИР", cashier));
    }
    // Asked of the register while the document is built, so the warning reflects the storage at
    // that moment, not a value carried in the outcome.
    if (reg.storageNearlyFull()) {
        add(document, centred("ПАМЯТЬ ФН БЛИЗКА К ЗАПОЛНЕНИЮ"));
    }
    fiscalFooter(document, reg, opened.document);
    return document;
}

TapeJson shiftClosedDocument(const CashRegister& reg, const ShiftClosed& closed,
                             const std::string& cashier) {
    TapeJson document = newDocument("shiftClose", "ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ", closed.document.time);
    ownerHeader(document, reg);
    add(document, centred("ОТЧЕТ О ЗАКРЫТИИ СМЕНЫ"));
    add(document, row("СМЕНА", std::to_string(closed.shift)));
    add(document, row("ДАТА, ВРЕМЯ", printedTime(closed.document.time)));
    add(document, row("ЧЕКОВ ЗА СМЕНУ", std::to_string(closed.receipts)));
    counters(document, "СЧЕТЧИКИ ИТОГОВ СМЕНЫ", closed.sales);
    counters(document, "КОРРЕКЦИИ", closed.corrections);
    // The drawer's moves and balance are read live from the register, unlike the counters and
    // backlog, which come from the closing's outcome. Build this document right after the closing,
    // before another shift or cash move changes them.
    const CashMoves moves = reg.shiftCashMoves();
    add(document, row("ВНЕСЕНО", formatMoney(moves.in)));
    add(document, row("ВЫПЛАЧЕНО", formatMoney(moves.out)));
    add(document, row("НАЛИЧНЫХ В КАССЕ", formatMoney(reg.cash())));
    backlogRows(document, closed.backlog);
    if (!cashier.empty()) {
        add(document, row("КАССИР", cashier));
    }
    if (reg.storageNearlyFull()) {
        add(document, centred("ПАМЯТЬ ФН БЛИЗКА К ЗАПОЛНЕНИЮ"));
    }
    fiscalFooter(document, reg, closed.document);
    return document;
}

// Everything here is the register's state at the time of the call. There is no fiscal footer,
// hence no "fd", and the lookups by fiscal number pass this document by.
TapeJson xReportDocument(const CashRegister& reg, std::time_t now) {
    TapeJson document = newDocument("xReport", "ОТЧЕТ БЕЗ ГАШЕНИЯ", now);
    ownerHeader(document, reg);
    add(document, centred("X-ОТЧЕТ (БЕЗ ГАШЕНИЯ)"));
    add(document, row("СМЕНА", std::to_string(reg.shiftNumber())));
    add(document, row("ОТКРЫТА", printedTime(reg.shiftOpenedAt())));
    add(document, row("ЧЕКОВ ЗА СМЕНУ", std::to_string(reg.receiptsInShift())));
    counters(document, "СЧЕТЧИКИ ИТОГОВ СМЕНЫ", reg.shiftSales());
    counters(document, "КОРРЕКЦИИ", reg.shiftCorrections());
    const CashMoves moves = reg.shiftCashMoves();
    add(document, row("ВНЕСЕНО", formatMoney(moves.in)));
    add(document, row("ВЫПЛАЧЕНО", formatMoney(moves.out)));
    add(document, row("НАЛИЧНЫХ В КАССЕ", formatMoney(reg.cash())));
    backlogRows(document, reg.backlog());
    add(document, centred("НЕФИСКАЛЬНЫЙ ДОКУМЕНТ"));
    return document;
}

// The direction shows only in the kind and title; the amount is printed as given. The balance
// comes from the move's own outcome, not from a fresh reg.cash().
TapeJson cashDocument(const CashRegister& reg, const CashMoved& moved, bool payout,
                      std::time_t now) {
    TapeJson document =
        newDocument(payout ? "cashOut" : "cashIn", payout ? "ВЫПЛАТА" : "ВНЕСЕНИЕ", now);
    ownerHeader(document, reg);
    add(document, centred(payout ? "ВЫПЛАТА" : "ВНЕСЕНИЕ"));
    add(document, row("СМЕНА", std::to_string(reg.shiftNumber())));
    add(document, row("СУММА", formatMoney(moved.amount)));
    add(document, row("НАЛИЧНЫХ В КАССЕ", formatMoney(moved.drawer)));
    add(document, centred("НЕФИСКАЛЬНЫЙ ДОКУМЕНТ"));
    document["amount"] = formatMoney(moved.amount);
    return document;
}

TapeJson textDocument(std::string_view markup, std::time_t now) {
    TapeJson document = newDocument("text", "ТЕКСТ", now);
    // The position matters: index 0 becomes a text row and any other index a QR row, by the test
    // on which below.
    static constexpr std::pair<std::string_view, std::string_view> kTags[] = {
        {"[left]", "[/left]"}, {"[qrcode]", "[/qrcode]"}};
    std::size_t at = 0;
    while (at < markup.size()) {
        std::size_t nearest = std::string_view::npos;
        std::size_t which = 0;
        for (std::size_t i = 0; i < std::size(kTags); ++i) {
            const std::size_t found = markup.find(kTags[i].first, at);
            // npos is the largest size_t, so a tag that is not found never beats one that is. The
            // earliest opening tag wins, which keeps the rows in the order of the markup.
            if (found < nearest) {
                nearest = found;
                which = i;
            }
        }
        if (nearest == std::string_view::npos) {
            break;
        }
        const std::size_t start = nearest + kTags[which].first.size();
        const std::size_t end = markup.find(kTags[which].second, start);
        const std::string content(markup.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start));
        add(document, which == 0 ? row(content) : qrRow(content));
        // For "[left]A[/left][qrcode]B[/qrcode]" the first pass has start 6 and end 7 and resumes
        // at 14, where the QR tag opens. Text between tags is skipped. Without a closing tag the
        // content runs to the end of the markup and the loop stops.
        at = end == std::string_view::npos ? markup.size() : end + kTags[which].second.size();
    }
    add(document, centred("НЕФИСКАЛЬНЫЙ ДОКУМЕНТ"));
    return document;
}

TapeJson copyDocument(const TapeJson* original, int number, std::time_t now) {
    TapeJson document = newDocument("copy", "КОПИЯ", now);
    add(document, centred("КОПИЯ ДОКУМЕНТА ФД " + std::to_string(number)));
    if (original != nullptr) {
        // Only the rows are copied, header and fiscal lines included, so no ownerHeader is needed.
        // The fields "fd" and "fp" stay behind, which keeps the copy from being found in place of
        // its original.
        for (const TapeJson& r : (*original)["rows"]) {
            add(document, r);
        }
    } else {
        add(document, centred("(документ уже не на ленте симулятора)"));
    }
    add(document, centred("КОПИЯ"));
    // Holds the number of the copied document under a name of its own, and is set even when the
    // original is gone.
    document["copyOf"] = number;
    return document;
}

TapeJson settlementsDocument(const CashRegister& reg, const SettlementsReported& report) {
    TapeJson document =
        newDocument("settlements", "ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ", report.document.time);
    ownerHeader(document, reg);
    add(document, centred("ОТЧЕТ О ТЕКУЩЕМ СОСТОЯНИИ РАСЧЕТОВ"));
    add(document, row("СМЕНА", std::to_string(report.shift)));
    // Shift and backlog come from the report, so they match the fiscal document even if the
    // register has moved on since.
    backlogRows(document, report.backlog);
    fiscalFooter(document, reg, report.document);
    return document;
}

// The owner's header and the rows are read from reg.registration(), not from the outcome, so the
// register must already hold the new parameters. done.change only selects the title.
TapeJson registrationDocument(const CashRegister& reg, const StorageRegistered& done) {
    const char* title =
        done.change ? "ОТЧЕТ ОБ ИЗМЕНЕНИИ ПАРАМЕТРОВ РЕГИСТРАЦИИ" : "ОТЧЕТ О РЕГИСТРАЦИИ";
    TapeJson document = newDocument("registration", title, done.document.time);
    ownerHeader(document, reg);
    add(document, centred(title));
    const Registration& r = reg.registration();
    add(document, row("РН ККТ", r.regNumber));
    add(document, row("ИНН ПОЛЬЗОВАТЕЛЯ", r.ownerInn));
    // The tax systems are printed as the raw mask number, without being split into names.
    add(document, row("СНО (маска)", std::to_string(r.taxes)));
    if (!r.ofdName.empty()) {
        add(document, row("ОФД", r.ofdName));
    }
    if (!r.ofdInn.empty()) {
        add(document, row("ИНН ОФД", r.ofdInn));
    }
    add(document, row("САЙТ ФНС", r.ftsSite));
    fiscalFooter(document, reg, done.document);
    return document;
}

// Carries no rows of its own beyond the title: the header and the fiscal footer make up the rest,
// and the footer makes it findable by number.
TapeJson storageClosedDocument(const CashRegister& reg, const StorageClosed& closed) {
    TapeJson document = newDocument("storageClosed", "ОТЧЕТ О ЗАКРЫТИИ ФН", closed.document.time);
    ownerHeader(document, reg);
    add(document, centred("ОТЧЕТ О ЗАКРЫТИИ ФН"));
    fiscalFooter(document, reg, closed.document);
    return document;
}

}  // namespace sim
