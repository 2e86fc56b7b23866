// The simulated cash register: one fiscal storage, one shift at a time, the
// shift's counters by operation type, the drawer's cash, the documents not yet
// passed on to the fiscal data operator, and the marking codes checked for the
// next receipt. Both service dialects read and change the same register, so a
// shift opened through one is the shift the other reports.
//
// Not thread-safe: the HTTP front runs every request under one lock.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim {

using Kopecks = std::int64_t;

// Money text as both dialects carry it: "12", "12.5", "12,50", "-3.10". Digits
// beyond kopecks are refused rather than rounded: a register must not guess.
std::optional<Kopecks> parseMoney(std::string_view text);
std::string formatMoney(Kopecks value);  // 1250 -> "12.50"

// The register's clock texts. The driver reads all of them as local time, so
// they carry the local clock reading (the "Z" of the JSON form included).
std::string isoTime(std::time_t time);     // 2024-03-05T10:20:30Z
std::string isoDate(std::time_t time);     // 2024-03-05
std::string rfc822Time(std::time_t time);  // 05 Mar 2024 10:20:30 +0300

// Refusal codes in the "result" of an answer (0 is success).
enum Refusal : int {
    kBadRequest = 1,
    kShiftClosed = 2,
    kShiftAlreadyOpen = 3,
    kShiftExpired = 4,
    kUnderpaid = 5,
    kNonCashExceedsTotal = 6,
    kMarkNotChecked = 7,
    kNoPositions = 8,
    kNoCorrectionReason = 9,
    kNotEnoughCash = 10,
    kNoMark = 11,
    kUnknownOperation = 12,
};

struct Refused {
    int code = 0;
    std::string message;
};

// Operation types 1 to 4: sale, sale refund, purchase, purchase refund.
constexpr int kOperationTypes = 4;

struct Totals {
    int count = 0;
    Kopecks amount = 0;
};

struct Payments {
    Kopecks cash = 0;
    Kopecks card = 0;
    Kopecks prepay = 0;
    Kopecks postpay = 0;
    Kopecks barter = 0;

    Kopecks nonCash() const { return card + prepay + postpay + barter; }
};

struct Item {
    std::string name;
    Kopecks cost = 0;
    // A marked item names the code it was checked under (empty when the
    // receipt brought no check result for it).
    bool marked = false;
    std::string checkedMark;
};

struct ReceiptRequest {
    int operation = 0;
    bool correction = false;
    bool hasCorrectionReason = false;
    std::string cashier;
    std::vector<Item> items;
    Payments payments;
};

struct FiscalDocument {
    int number = 0;
    std::time_t time = 0;
    std::string fiscalSign;
};

struct Backlog {
    int count = 0;
    int firstNumber = 0;
    std::time_t firstTime = 0;
};

struct ShiftOpened {
    FiscalDocument document;
    int shift = 0;
};

struct ReceiptRegistered {
    FiscalDocument document;
    int shift = 0;
    int receiptInShift = 0;
    Kopecks total = 0;
    Kopecks change = 0;
};

struct ShiftClosed {
    FiscalDocument document;
    int shift = 0;
    int receipts = 0;
    std::array<Totals, kOperationTypes> sales{};
    std::array<Totals, kOperationTypes> corrections{};
    Backlog backlog;
};

struct MarkChecked {
    std::string mark;
    std::string gtin;  // empty when the code has no GS1 product number
    bool valid = false;
};

template <typename T>
using Outcome = std::variant<Refused, T>;

// ---- Cash, copies and the settlement report ---------------------------------

// Refusals of this section; their codes stay clear of the list above.
enum PrintingRefusal : int {
    kUnknownDocument = 20,
};

// Cash put into the drawer and taken out of it during one shift.
struct CashMoves {
    Kopecks in = 0;
    Kopecks out = 0;
};

struct CashMoved {
    Kopecks amount = 0;
    Kopecks drawer = 0;  // after the move
};

struct SettlementsReported {
    FiscalDocument document;
    int shift = 0;
    Backlog backlog;  // before the report itself was issued
};

class CashRegister {
  public:
    struct Options {
        std::string fsNumber = "9999078900012345";
        std::string registrationNumber = "0000000001012345";
        std::string ftsSite = "www.nalog.gov.ru";
        Kopecks cash = 0;
        bool ofdOnline = false;  // documents reach the operator at once
        // Start with a shift that was opened this many seconds ago.
        std::optional<std::int64_t> openShiftAge;
    };

    CashRegister(Options options, std::time_t now);

    Outcome<ShiftOpened> openShift(const std::string& cashier, std::time_t now);
    Outcome<ShiftClosed> closeShift(const std::string& cashier, std::time_t now);
    Outcome<ReceiptRegistered> registerReceipt(const ReceiptRequest& receipt, std::time_t now);
    // Codes stay checked until they are sold: the service has one call for
    // opening and closing a check session, and it forgets nothing.
    Outcome<MarkChecked> checkMark(const std::string& mark);

    bool shiftOpen() const { return shiftOpen_; }
    // A shift may last 24 hours; after that only its closing is accepted.
    bool shiftExpired(std::time_t now) const;
    int shiftNumber() const { return shiftNumber_; }
    std::time_t shiftOpenedAt() const { return shiftOpenedAt_; }
    std::time_t shiftClosedAt() const { return shiftClosedAt_; }
    int receiptsInShift() const { return receiptsInShift_; }
    int lastDocumentNumber() const { return lastDocument_; }
    Kopecks cash() const { return cash_; }
    Backlog backlog() const;
    const std::array<Totals, kOperationTypes>& shiftSales() const { return sales_; }
    const std::array<Totals, kOperationTypes>& shiftCorrections() const { return corrections_; }
    const Options& options() const { return options_; }

    // ---- Cash, copies and the settlement report -----------------------------
    // Cash moves need a shift that is open and not expired; a payout above the
    // drawer is refused. Neither is a fiscal document.
    Outcome<CashMoved> introduceCash(Kopecks amount, std::time_t now);
    Outcome<CashMoved> payOutCash(Kopecks amount, std::time_t now);
    CashMoves shiftCashMoves() const;
    // A copy is printed of a fiscal document this register issued.
    std::optional<Refused> refuseCopy(int documentNumber) const;
    // The report is a fiscal document of its own, made in any shift state.
    SettlementsReported reportSettlements(std::time_t now);

  private:
    FiscalDocument issueDocument(std::time_t now, Kopecks amount);
    std::optional<Refused> refuseReceipt(const ReceiptRequest& receipt, std::time_t now,
                                         Kopecks total) const;

    Options options_;
    bool shiftOpen_ = false;
    int shiftNumber_ = 0;
    std::time_t shiftOpenedAt_ = 0;
    std::time_t shiftClosedAt_ = 0;
    int receiptsInShift_ = 0;
    int lastDocument_ = 0;
    Kopecks cash_ = 0;
    std::array<Totals, kOperationTypes> sales_{};
    std::array<Totals, kOperationTypes> corrections_{};
    // Documents not yet passed on to the operator, oldest first.
    std::vector<FiscalDocument> unsent_;
    // Codes checked since their last sale, and whether the check passed.
    std::map<std::string, bool> checkedMarks_;

    // ---- Cash, copies and the settlement report -----------------------------
    std::optional<Refused> refuseCashMove(Kopecks amount, std::time_t now) const;
    CashMoves& currentCashMoves();
    CashMoves cashMoves_;
    int cashMovesShift_ = 0;  // the shift cashMoves_ belongs to
};

}  // namespace sim
