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

// The local clock reading of a moment (localtime_r, localtime_s on Windows).
std::tm localTime(std::time_t time);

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
    // A receipt or correction under an identifier that made another document.
    kIdentifierReused = 13,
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
    // For the paper tape only: as the request gave them, empty when it did not.
    std::string quantity;
    std::optional<Kopecks> price;
    int vatRate = 0;  // the tag 1199 code, 0 when not given
    std::optional<Kopecks> vat;
};

struct ReceiptRequest {
    int operation = 0;
    bool correction = false;
    bool hasCorrectionReason = false;
    std::string cashier;
    std::vector<Item> items;
    Payments payments;
    // Text lines printed among the positions (format 1.05), for the paper tape.
    std::vector<std::string> printedTexts;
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

// ---- Registration of the fiscal storage ---------------------------------------

// Refusals of registering and closing the storage, and of fiscal documents
// while it cannot issue any.
enum RegistrationRefusal : int {
    kNotRegistered = 31,
    kStorageClosed = 32,
    kShiftOpenForStorage = 33,
    kIncompleteRegistration = 34,
};

// Refusals of the printer: no fiscal or printed document without paper.
enum PrinterRefusal : int {
    kNoPaper = 40,
};

// The storage's phase as the status reports it.
enum class StoragePhase : int {
    ReadyForRegistration = 1,
    Fiscal = 3,
    Closed = 7,  // archive only: no more fiscal documents
};

// What the register is registered with; a change of registration replaces it.
// A register that starts registered has the owner of the simulator's demo.
struct Registration {
    std::string regNumber;
    std::string ownerName;
    std::string ownerInn;
    std::string address;
    std::string place;
    std::string cashier;
    std::string cashierInn;
    std::string ofdName;
    std::string ofdInn;
    std::string ftsSite;
    std::string email;
    int taxes = 0;       // bit n: taxation system n
    int agentFlags = 0;  // bit n: agent type n
    int reasons = 0;     // of the last change
    bool offlineMode = false;
    bool encryption = false;
    bool autoMode = false;
    int automatNumber = 0;
    bool externalPrinter = false;
    bool bso = false;
    bool internetOnly = false;
    bool excisable = false;
    bool marking = false;
    bool services = false;
    bool gambling = false;
    bool lottery = false;
    bool pawnshop = false;
    bool insurance = false;
    // The registration's fiscal document; 0 for the registration the register
    // started with, which predates its document counter.
    int documentNumber = 0;
    std::time_t date = 0;
};

struct StorageRegistered {
    FiscalDocument document;
    bool change = false;  // a change of an existing registration
};

struct StorageClosed {
    FiscalDocument document;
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
        // Start with a fiscal storage that has never been registered.
        bool unregistered = false;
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

    // ---- Registration of the fiscal storage.
    // Registers a new storage, or changes the registration of a registered
    // one; both need a closed shift and issue a fiscal document.
    Outcome<StorageRegistered> registerStorage(Registration registration, std::time_t now);
    // After the closing the storage issues no fiscal document any more.
    Outcome<StorageClosed> closeStorage(std::time_t now);
    // Why no fiscal document can be issued now, if it cannot.
    std::optional<Refused> refuseFiscalDocument() const;
    const Registration& registration() const { return registration_; }
    StoragePhase storagePhase() const { return storagePhase_; }

    // ---- Conditions set from the workbench page or its control API.
    // The storage reports its memory nearly full in the shift reports.
    bool storageNearlyFull() const { return storageNearlyFull_; }
    void setStorageNearlyFull(bool on) { storageNearlyFull_ = on; }
    // The storage closed as if it had run out: nothing fiscal any more, the
    // shift's closing included. Set back, it returns to the phase it had.
    void setStorageClosed(bool on);
    bool storageClosedByFault() const { return phaseBeforeFault_.has_value(); }
    // The open shift, or a new one when none is, dated `age` seconds back, so
    // that it has outlived its 24 hours. Set back, an aged shift that is still
    // open gets its opening time again.
    std::optional<ShiftOpened> ageShift(std::int64_t age, std::time_t now);
    void restoreShiftAge();
    bool shiftAged() const { return agedShift_ != 0 && shiftOpen_ && agedShift_ == shiftNumber_; }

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

    // ---- Registration of the fiscal storage.
    Registration registration_;
    StoragePhase storagePhase_ = StoragePhase::Fiscal;

    // ---- Conditions set from the workbench.
    bool storageNearlyFull_ = false;
    std::optional<StoragePhase> phaseBeforeFault_;
    int agedShift_ = 0;  // the shift whose opening time was moved back
    std::time_t agedShiftOpenedAt_ = 0;
};

}  // namespace sim
