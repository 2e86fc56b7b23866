// The paper tape: every document the register printed, as a cashier would read
// it off the printer. Each document is kept ready for the workbench page: a
// title, then rows of text, rules and QR codes, so that the page only lays
// them out. The documents are made here from the register's own outcomes.
#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "register.h"

namespace sim {

using TapeJson = nlohmann::ordered_json;

// The tax service's text of a receipt's QR code:
// "t=20240305T1020&s=180.90&fn=9999078900012345&i=2&fp=123456&n=1".
std::string receiptQrText(std::time_t time, Kopecks total, const std::string& fsNumber,
                          int documentNumber, const std::string& fiscalSign, int operation);

class Tape {
  public:
    // The newest documents kept; older ones fall off the end of the roll.
    static constexpr std::size_t kKept = 500;

    // Gives the document its number on the tape and keeps it.
    void print(TapeJson document);
    // Newest first.
    TapeJson newestFirst(std::size_t count) const;
    // The document printed for fiscal document `number`, or nullptr.
    const TapeJson* fiscalDocument(int number) const;
    // Marks fiscal document `number` as asked for again and answered again
    // ({"time", "text"}); the newest kRepeatMarks marks are kept. Nothing when
    // the roll no longer holds it.
    void markRepeat(int number, TapeJson mark);
    static constexpr std::size_t kRepeatMarks = 20;

  private:
    std::deque<TapeJson> documents_;
    int printed_ = 0;
};

// ---- The documents, one maker per kind. Each gives "kind", "title", "time",
// "rows" ({"l": left, "r": right} | {"c": centred} | {"rule": true} |
// {"qr": content, "svg": picture}) and, for fiscal documents, "fd" and "fp".

TapeJson receiptDocument(const CashRegister& reg, const ReceiptRequest& receipt,
                         const ReceiptRegistered& done);
TapeJson shiftOpenedDocument(const CashRegister& reg, const ShiftOpened& opened,
                             const std::string& cashier);
TapeJson shiftClosedDocument(const CashRegister& reg, const ShiftClosed& closed,
                             const std::string& cashier);
TapeJson xReportDocument(const CashRegister& reg, std::time_t now);
TapeJson cashDocument(const CashRegister& reg, const CashMoved& moved, bool payout,
                      std::time_t now);
// `markup`: the register's text markup, "[left]line[/left]" and "[qrcode]text[/qrcode]".
TapeJson textDocument(std::string_view markup, std::time_t now);
// A copy of an earlier document; `original` is null when the tape no longer holds it.
TapeJson copyDocument(const TapeJson* original, int number, std::time_t now);
TapeJson settlementsDocument(const CashRegister& reg, const SettlementsReported& report);
TapeJson registrationDocument(const CashRegister& reg, const StorageRegistered& done);
TapeJson storageClosedDocument(const CashRegister& reg, const StorageClosed& closed);

}  // namespace sim
