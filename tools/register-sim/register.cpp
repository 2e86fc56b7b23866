/*
 * Keeps the state of a simulated cash register: storage phase, shift, cash in the drawer, totals
 * per operation, checked marking codes and unsent documents. An operation that can be refused
 * tests its conditions first and changes state afterwards, so a refusal leaves no trace. Fiscal
 * documents get their number and sign from issueDocument, which also fills the unsent queue. The
 * order of calls is registration, an open shift, a check of each marked item's code, receipts,
 * then closing the shift, which a new registration or closing the storage requires. Time comes in
 * as an argument; the clock is never read here.
 */
#include "register.h"

#include <chrono>
#include <utility>

namespace sim {

namespace {

constexpr std::int64_t kShiftLifetime = 24 * 60 * 60;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// How far the local clock runs ahead of UTC at that moment, in seconds (what
// tm_gmtoff says where there is one; Windows has none): the local reading
// taken as if it were UTC, less the moment itself.
long utcOffset(std::time_t time, const std::tm& local) {
    using namespace std::chrono;
    const sys_days day{year(local.tm_year + 1900) / month(static_cast<unsigned>(local.tm_mon + 1)) /
                       std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    const sys_seconds reading =
        day + hours(local.tm_hour) + minutes(local.tm_min) + seconds(local.tm_sec);
    // At 12:00 UTC a local reading of 15:00 gives 10800; west of UTC the result is negative.
    return static_cast<long>((reading - sys_seconds(seconds(time))).count());
}

std::string twoDigits(int value) {
    char text[3] = {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10),
                    '\0'};
    return text;
}

// FNV-1a: a stable 32-bit value per document, shown in decimal like the
// fiscal sign a storage prints.
std::string fiscalSignOf(const std::string& seed) {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : seed) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Zero is replaced, so a sign is never "0".
    if (hash == 0) {
        hash = 1;
    }
    return std::to_string(hash);
}

// GS1 marking code: "01", fourteen digits of the product number, "21" and the
// serial number, then further groups after a group separator.
MarkChecked inspectMark(const std::string& mark) {
    MarkChecked result;
    result.mark = mark;
    constexpr std::size_t kGtinEnd = 2 + 14;
    // More than 18 characters means at least one of the serial number, so the shortest valid code
    // has 19. The serial itself isn't looked at. The product number is reported even when "21" is
    // missing and the code is not valid.
    if (mark.size() > kGtinEnd + 2 && mark.compare(0, 2, "01") == 0) {
        bool digits = true;
        for (std::size_t i = 2; i < kGtinEnd; ++i) {
            digits = digits && isDigit(mark[i]);
        }
        if (digits) {
            result.gtin = mark.substr(2, 14);
            result.valid = mark.compare(kGtinEnd, 2, "21") == 0;
        }
    }
    return result;
}

// A refund of a sale (2) and a purchase (3) take cash out of the drawer; the other kinds bring it
// in.
bool moneyGoesOut(int operation) {
    return operation == 2 || operation == 3;
}

Registration startingRegistration(const CashRegister::Options& options, std::time_t now) {
    Registration registration;
    registration.regNumber = options.registrationNumber;
    registration.ownerName = "ООО \"Ромашка\"";
    registration.ownerInn = "7701234567";
    registration.address = "г. Москва, ул. Тверская, д. 1";
    registration.place = "Торговый зал";
    registration.ofdName = "ООО \"ОФД\"";
    registration.ofdInn = "7704211201";
    registration.ftsSite = options.ftsSite;
    registration.email = "kassa@example.org";
    registration.taxes = 1;
    registration.date = now;
    return registration;
}

}  // namespace

std::tm localTime(std::time_t time) {
    std::tm parts{};
#if defined(_WIN32)
    localtime_s(&parts, &time);
#else
    localtime_r(&time, &parts);
#endif
    return parts;
}

// "-12,5" gives whole 12 and fraction 5, raised to 50 because a single digit means tens, then 12 *
// 100 + 50 = 1250, negated. "1.500" is 150, "1.005" is refused instead of rounded, and so are an
// empty text, ".5" and trailing characters.
std::optional<Kopecks> parseMoney(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t wholeStart = i;
    Kopecks whole = 0;
    while (i < text.size() && isDigit(text[i])) {
        // Tested before the multiplication, so whole ends near 10^13 at most and times 100 stays
        // within 64 bits.
        if (whole > 1'000'000'000'000) {
            return std::nullopt;
        }
        whole = whole * 10 + (text[i] - '0');
        ++i;
    }
    if (i == wholeStart) {
        return std::nullopt;
    }
    Kopecks fraction = 0;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        ++i;
        int digits = 0;
        while (i < text.size() && isDigit(text[i])) {
            if (digits < 2) {
                fraction = fraction * 10 + (text[i] - '0');
            } else if (text[i] != '0') {
                return std::nullopt;
            }
            ++digits;
            ++i;
        }
        if (digits == 1) {
            fraction *= 10;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    const Kopecks value = whole * 100 + fraction;
    return negative ? -value : value;
}

std::string formatMoney(Kopecks value) {
    // The sign is written separately because -5 / 100 is 0 and would lose it: -5 gives "-0.05".
    const Kopecks magnitude = value < 0 ? -value : value;
    std::string text;
    if (value < 0) {
        text += '-';
    }
    text += std::to_string(magnitude / 100);
    text += '.';
    text += twoDigits(static_cast<int>(magnitude % 100));
    return text;
}

std::string isoDate(std::time_t time) {
    const std::tm t = localTime(time);
    return std::to_string(t.tm_year + 1900) + "-" + twoDigits(t.tm_mon + 1) + "-" +
           twoDigits(t.tm_mday);
}

std::string isoTime(std::time_t time) {
    const std::tm t = localTime(time);
    return isoDate(time) + "T" + twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" +
           twoDigits(t.tm_sec) + "Z";
}

std::string rfc822Time(std::time_t time) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::tm t = localTime(time);
    // In minutes: -210 has the magnitude 210, then 210 / 60 = 3 and 210 % 60 = 30, printed as
    // "-0330". The month names are fixed, so the locale has no say.
    const long offset = utcOffset(time, t) / 60;
    const long offsetMagnitude = offset < 0 ? -offset : offset;
    return twoDigits(t.tm_mday) + " " + kMonths[t.tm_mon] + " " + std::to_string(t.tm_year + 1900) +
           " " + twoDigits(t.tm_hour) + ":" + twoDigits(t.tm_min) + ":" + twoDigits(t.tm_sec) +
           " " + (offset < 0 ? "-" : "+") + twoDigits(static_cast<int>(offsetMagnitude / 60)) +
           twoDigits(static_cast<int>(offsetMagnitude % 60));
}

// cash_ reads options_, not the parameter, which has been moved from; options_ therefore has to be
// declared before cash_.
CashRegister::CashRegister(Options options, std::time_t now)
    : options_(std::move(options)), cash_(options_.cash) {
    if (!options_.unregistered) {
        registration_ = startingRegistration(options_, now);
    } else {
        storagePhase_ = StoragePhase::ReadyForRegistration;
    }
    // Starts with shift 1 already open, dated back by the given age. The opening document carries
    // the same time; its contents aren't needed here, but it takes a number and may join the
    // unsent queue.
    if (options_.openShiftAge) {
        shiftOpen_ = true;
        shiftNumber_ = 1;
        shiftOpenedAt_ = now - *options_.openShiftAge;
        issueDocument(shiftOpenedAt_, 0);
    }
}

// Exactly 86400 seconds is still within the limit; one more and receipts and cash moves are
// refused. Without an open shift nothing expires.
bool CashRegister::shiftExpired(std::time_t now) const {
    return shiftOpen_ && now - shiftOpenedAt_ > kShiftLifetime;
}

// issueDocument appends in number order, so the front is the oldest. With nothing unsent the first
// number and time keep their defaults.
Backlog CashRegister::backlog() const {
    Backlog result;
    result.count = static_cast<int>(unsent_.size());
    if (!unsent_.empty()) {
        result.firstNumber = unsent_.front().number;
        result.firstTime = unsent_.front().time;
    }
    return result;
}

// A number once taken isn't given back, so callers come here only after their refusals. The sign
// depends on storage number, document number, time and amount: the same run of calls gives the
// same signs.
FiscalDocument CashRegister::issueDocument(std::time_t now, Kopecks amount) {
    FiscalDocument document;
    document.number = ++lastDocument_;
    document.time = now;
    document.fiscalSign = fiscalSignOf(options_.fsNumber + "/" + std::to_string(document.number) +
                                       "/" + std::to_string(now) + "/" + std::to_string(amount));
    if (!options_.ofdOnline) {
        unsent_.push_back(document);
    }
    return document;
}

Outcome<ShiftOpened> CashRegister::openShift(const std::string&, std::time_t now) {
    if (auto refused = refuseFiscalDocument()) {
        return *refused;
    }
    if (shiftOpen_) {
        return Refused{kShiftAlreadyOpen, "Смена " + std::to_string(shiftNumber_) + " уже открыта"};
    }
    shiftOpen_ = true;
    // Counts and totals start again with each shift, the cash in the drawer doesn't. Cash moves
    // are reset later, by currentCashMoves.
    ++shiftNumber_;
    shiftOpenedAt_ = now;
    receiptsInShift_ = 0;
    sales_ = {};
    corrections_ = {};
    ShiftOpened opened;
    opened.document = issueDocument(now, 0);
    opened.shift = shiftNumber_;
    return opened;
}

// Doesn't ask shiftExpired: closing is the way out of an expired shift.
Outcome<ShiftClosed> CashRegister::closeShift(const std::string&, std::time_t now) {
    // A storage closed under an open shift (only the workbench can do that)
    // takes no closing report either.
    if (storagePhase_ == StoragePhase::Closed) {
        return Refused{kStorageClosed, "Фискальный накопитель закрыт"};
    }
    if (!shiftOpen_) {
        return Refused{kShiftClosed, "Смена закрыта"};
    }
    ShiftClosed closed;
    closed.shift = shiftNumber_;
    closed.receipts = receiptsInShift_;
    closed.sales = sales_;
    closed.corrections = corrections_;
    // Taken before issueDocument, or the report could count itself as unsent.
    closed.backlog = backlog();
    closed.document = issueDocument(now, 0);
    shiftOpen_ = false;
    shiftClosedAt_ = now;
    return closed;
}

// The order of the tests decides which refusal is given when several apply. The cash test also
// leans on an earlier one: with non-cash payments no larger than the total, the change can't
// exceed the cash handed over.
std::optional<Refused> CashRegister::refuseReceipt(const ReceiptRequest& receipt, std::time_t now,
                                                   Kopecks total) const {
    if (auto refused = refuseFiscalDocument()) {
        return *refused;
    }
    if (receipt.operation < 1 || receipt.operation > kOperationTypes) {
        return Refused{kUnknownOperation,
                       "Неизвестный признак расчета " + std::to_string(receipt.operation)};
    }
    if (!shiftOpen_) {
        return Refused{kShiftClosed, "Смена закрыта"};
    }
    if (shiftExpired(now)) {
        return Refused{kShiftExpired, "Смена превысила 24 часа, закройте смену"};
    }
    if (receipt.items.empty()) {
        return Refused{kNoPositions, "В чеке нет позиций"};
    }
    if (receipt.correction && !receipt.hasCorrectionReason) {
        return Refused{kNoCorrectionReason, "Не указано основание коррекции"};
    }
    for (const Item& item : receipt.items) {
        if (!item.marked) {
            continue;
        }
        // Two refusals share a code here: a mark not checked, or already sold, isn't in the map,
        // while one that failed its check is there with false.
        const auto checked = checkedMarks_.find(item.checkedMark);
        if (item.checkedMark.empty() || checked == checkedMarks_.end()) {
            return Refused{kMarkNotChecked,
                           "Код маркировки позиции \"" + item.name + "\" не проверен"};
        }
        if (!checked->second) {
            return Refused{kMarkNotChecked,
                           "Код маркировки позиции \"" + item.name + "\" не прошел проверку"};
        }
    }
    const Payments& paid = receipt.payments;
    // Change comes out of the cash, so non-cash money can't pay more than the total.
    if (paid.nonCash() > total) {
        return Refused{kNonCashExceedsTotal, "Безналичная оплата " + formatMoney(paid.nonCash()) +
                                                 " больше суммы чека " + formatMoney(total)};
    }
    if (paid.cash + paid.nonCash() < total) {
        return Refused{kUnderpaid, "Сумма оплаты " + formatMoney(paid.cash + paid.nonCash()) +
                                       " меньше суммы чека " + formatMoney(total)};
    }
    // What counts is the cash that really leaves: with a total of 70000 and 100000 in cash the
    // change is 30000, so the drawer needs 70000.
    const Kopecks change = paid.cash + paid.nonCash() - total;
    if (moneyGoesOut(receipt.operation) && paid.cash - change > cash_) {
        return Refused{kNotEnoughCash, "Недостаточно наличных в кассе: " + formatMoney(cash_)};
    }
    return std::nullopt;
}

Outcome<ReceiptRegistered> CashRegister::registerReceipt(const ReceiptRequest& receipt,
                                                         std::time_t now) {
    Kopecks total = 0;
    for (const Item& item : receipt.items) {
        total += item.cost;
    }
    if (auto refused = refuseReceipt(receipt, now, total)) {
        return *refused;
    }

    ReceiptRegistered done;
    done.total = total;
    done.change = receipt.payments.cash + receipt.payments.nonCash() - total;
    const Kopecks cashKept = receipt.payments.cash - done.change;
    cash_ += moneyGoesOut(receipt.operation) ? -cashKept : cashKept;

    // refuseReceipt has limited operation to 1..kOperationTypes, so operation - 1 is a valid
    // index. Corrections are counted apart from sales.
    Totals& totals = (receipt.correction ? corrections_
                                         : sales_)[static_cast<std::size_t>(receipt.operation - 1)];
    ++totals.count;
    totals.amount += total;

    // A sold code has to be checked again before it can be sold again.
    for (const Item& item : receipt.items) {
        if (item.marked) {
            checkedMarks_.erase(item.checkedMark);
        }
    }

    done.document = issueDocument(now, total);
    done.shift = shiftNumber_;
    done.receiptInShift = ++receiptsInShift_;
    return done;
}

// A code that fails is still a successful call, with valid = false, and is remembered so that
// refuseReceipt can tell it from an unchecked one. Checking again replaces the earlier result.
Outcome<MarkChecked> CashRegister::checkMark(const std::string& mark) {
    if (mark.empty()) {
        return Refused{kNoMark, "Код маркировки не передан"};
    }
    MarkChecked checked = inspectMark(mark);
    checkedMarks_[mark] = checked.valid;
    return checked;
}

// ---- Cash, copies and the settlement report ----------------------------------

std::optional<Refused> CashRegister::refuseCashMove(Kopecks amount, std::time_t now) const {
    if (amount < 0) {
        return Refused{kBadRequest, "Неверная сумма " + formatMoney(amount)};
    }
    if (!shiftOpen_) {
        return Refused{kShiftClosed, "Смена закрыта"};
    }
    if (shiftExpired(now)) {
        return Refused{kShiftExpired, "Смена превысила 24 часа, закройте смену"};
    }
    return std::nullopt;
}

// Resets lazily: after shift 4, openShift makes the number 5, and the first cash move sees the
// difference and clears the sums. Call it only to change them, since it writes.
CashMoves& CashRegister::currentCashMoves() {
    if (cashMovesShift_ != shiftNumber_) {
        cashMoves_ = {};
        cashMovesShift_ = shiftNumber_;
    }
    return cashMoves_;
}

// Being const it can't reset, so it gives zeros as long as the sums belong to an earlier shift.
// After closing, the closed shift's sums stay readable until the next one opens.
CashMoves CashRegister::shiftCashMoves() const {
    return cashMovesShift_ == shiftNumber_ ? cashMoves_ : CashMoves{};
}

Outcome<CashMoved> CashRegister::introduceCash(Kopecks amount, std::time_t now) {
    if (auto refused = refuseCashMove(amount, now)) {
        return *refused;
    }
    cash_ += amount;
    currentCashMoves().in += amount;
    return CashMoved{amount, cash_};
}

Outcome<CashMoved> CashRegister::payOutCash(Kopecks amount, std::time_t now) {
    if (auto refused = refuseCashMove(amount, now)) {
        return *refused;
    }
    if (amount > cash_) {
        return Refused{kNotEnoughCash, "Недостаточно наличных в кассе: " + formatMoney(cash_)};
    }
    cash_ -= amount;
    currentCashMoves().out += amount;
    return CashMoved{amount, cash_};
}

std::optional<Refused> CashRegister::refuseCopy(int documentNumber) const {
    // Numbers are given out without gaps, so the range alone tells whether a document was issued.
    if (documentNumber < 1 || documentNumber > lastDocument_) {
        return Refused{kUnknownDocument,
                       "Документ " + std::to_string(documentNumber) + " не найден в ФН"};
    }
    return std::nullopt;
}

SettlementsReported CashRegister::reportSettlements(std::time_t now) {
    SettlementsReported report;
    report.backlog = backlog();
    report.shift = shiftNumber_;
    report.document = issueDocument(now, 0);
    return report;
}

// ---- Registration of the fiscal storage -----------------------------------------

std::optional<Refused> CashRegister::refuseFiscalDocument() const {
    switch (storagePhase_) {
        case StoragePhase::ReadyForRegistration:
            return Refused{kNotRegistered, "ККТ не зарегистрирована"};
        case StoragePhase::Closed:
            return Refused{kStorageClosed, "Фискальный накопитель закрыт"};
        case StoragePhase::Fiscal:
            break;
    }
    return std::nullopt;
}

Outcome<StorageRegistered> CashRegister::registerStorage(Registration registration,
                                                         std::time_t now) {
    if (storagePhase_ == StoragePhase::Closed) {
        return Refused{kStorageClosed, "Фискальный накопитель закрыт, регистрация невозможна"};
    }
    if (shiftOpen_) {
        return Refused{kShiftOpenForStorage,
                       "Смена " + std::to_string(shiftNumber_) + " открыта, закройте смену"};
    }
    if (registration.regNumber.empty()) {
        return Refused{kIncompleteRegistration, "Не указан регистрационный номер ККТ"};
    }
    if (registration.ownerInn.empty()) {
        return Refused{kIncompleteRegistration, "Не указан ИНН пользователя"};
    }
    // Only the six low bits count: 0x40 alone is refused like 0.
    if ((registration.taxes & 0x3f) == 0) {
        return Refused{kIncompleteRegistration, "Не указана система налогообложения"};
    }
    StorageRegistered done;
    // Has to be read before storagePhase_ becomes Fiscal below: it tells a new registration of a
    // working register from the first one.
    done.change = storagePhase_ == StoragePhase::Fiscal;
    done.document = issueDocument(now, 0);
    registration.documentNumber = done.document.number;
    registration.date = now;
    registration_ = std::move(registration);
    storagePhase_ = StoragePhase::Fiscal;
    // Receipts and the status name the register by its registration.
    options_.registrationNumber = registration_.regNumber;
    // An empty site leaves the one in the options as it was.
    if (!registration_.ftsSite.empty()) {
        options_.ftsSite = registration_.ftsSite;
    }
    return done;
}

Outcome<StorageClosed> CashRegister::closeStorage(std::time_t now) {
    if (auto refused = refuseFiscalDocument()) {
        return *refused;
    }
    if (shiftOpen_) {
        return Refused{kShiftOpenForStorage,
                       "Смена " + std::to_string(shiftNumber_) + " открыта, закройте смену"};
    }
    StorageClosed closed;
    closed.document = issueDocument(now, 0);
    storagePhase_ = StoragePhase::Closed;
    return closed;
}

// ---- Conditions set from the workbench ----------------------------------------

void CashRegister::setStorageClosed(bool on) {
    // The phase is saved only once: a second call with true would otherwise save Closed and lose
    // the real phase. Switching off without a saved phase does nothing, so a storage closed by
    // closeStorage stays closed.
    if (on && !phaseBeforeFault_) {
        phaseBeforeFault_ = storagePhase_;
        storagePhase_ = StoragePhase::Closed;
    } else if (!on && phaseBeforeFault_) {
        storagePhase_ = *phaseBeforeFault_;
        phaseBeforeFault_.reset();
    }
}

// Makes the open shift look age seconds old; an age of 90000 is past the 86400 of shiftExpired.
// Without an open shift it opens one with that start time, and only then is a result returned; a
// storage that can't issue documents gives nothing.
std::optional<ShiftOpened> CashRegister::ageShift(std::int64_t age, std::time_t now) {
    std::optional<ShiftOpened> opened;
    if (!shiftOpen_) {
        if (refuseFiscalDocument()) {
            return std::nullopt;
        }
        auto outcome = openShift({}, now - age);
        if (auto* done = std::get_if<ShiftOpened>(&outcome)) {
            opened = *done;
        }
        // This shift began at the aged time, so restoring its age leaves it as it is.
        agedShift_ = shiftNumber_;
        agedShiftOpenedAt_ = shiftOpenedAt_;
        return opened;
    }
    // The true start is saved on the first ageing of a shift; later ones must not overwrite it
    // with an aged time.
    if (agedShift_ != shiftNumber_) {
        agedShift_ = shiftNumber_;
        agedShiftOpenedAt_ = shiftOpenedAt_;
    }
    shiftOpenedAt_ = now - age;
    return opened;
}

void CashRegister::restoreShiftAge() {
    if (shiftAged()) {
        shiftOpenedAt_ = agedShiftOpenedAt_;
    }
    // Forgets the saved start, so the next ageShift saves it anew.
    agedShift_ = 0;
}

}  // namespace sim
