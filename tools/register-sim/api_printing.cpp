// Printing and the drawer, both dialects: the format 1.2 X report, cash put in
// and taken out, copies of fiscal documents, non-fiscal text and the report on
// the state of settlements. Cash and the 1.2 answers are JSON with "result" and
// "message"; the 1.05 text printing answers a "document" like the rest of that
// service.

#include <charconv>
#include <optional>
#include <string_view>

#include <tinyxml2.h>
#include <nlohmann/json.hpp>

#include "service.h"

namespace sim {

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr const char* kXmlType = "application/xml; charset=utf-8";

// Refusals also go out with HTTP status 200; the client has to read "result". The replace handler
// matters because refusal messages quote query text: bytes that are not valid UTF-8 become
// replacement characters, where the default handler would throw.
Reply answer(const Json& document, std::string note) {
    return {200, document.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType,
            std::move(note)};
}

// ordered_json keeps the order of insertion, so the "document" that handlers add later follows
// "result" and "message".
Json success() {
    Json document;
    document["result"] = 0;
    document["message"] = "";
    return document;
}

// Serves both the refusals that come back from the register and those the handlers build
// themselves from a code and a message.
Reply refusal(const Refused& refused) {
    Json document;
    document["result"] = refused.code;
    document["message"] = refused.message;
    return answer(document, "refused " + std::to_string(refused.code) + " " + refused.message);
}

// A whole non-negative number, the whole text.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    // "12.5" stops at the full stop and fails the end test, "-5" is read and then refused by value
    // < 0, and a number beyond 64 bits is reported in ec. Zero is accepted.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// ---- X report, format 1.2 -------------------------------------------------------

Json countersOf(const std::array<Totals, kOperationTypes>& totals) {
    // The keys are matched to the totals by position alone: index 0 goes out as "debit", index 3
    // as "creditRefund". This order must follow the order in which the register fills its arrays.
    static constexpr const char* kKeys[kOperationTypes] = {"debit", "debitRefund", "credit",
                                                           "creditRefund"};
    Json counters;
    for (std::size_t i = 0; i < totals.size(); ++i) {
        counters[kKeys[i]]["count"] = totals[i].count;
        counters[kKeys[i]]["totalAmount"] = formatMoney(totals[i].amount);
    }
    return counters;
}

// Reads the register through a const reference and prints to the tape. The shift test comes first,
// so a closed shift leaves nothing on the tape.
Reply xReport(Service& service, const Request& request) {
    const CashRegister& reg = service.cashRegister;
    if (!reg.shiftOpen()) {
        return refusal({kShiftClosed, "Смена закрыта"});
    }
    const Backlog backlog = reg.backlog();
    const CashMoves moves = reg.shiftCashMoves();
    service.tape.print(xReportDocument(reg, request.now));
    Json document;
    document["cycle"] = reg.shiftNumber();
    document["dt"] = isoTime(request.now);
    document["cycleOpenDt"] = isoTime(reg.shiftOpenedAt());
    document["receiptsCount"] = reg.receiptsInShift();
    document["cash"] = formatMoney(reg.cash());
    document["cashIn"] = formatMoney(moves.in);
    document["cashOut"] = formatMoney(moves.out);
    document["notSendedDocs"] = backlog.count;
    document["firstNotSendedDoc"] = backlog.firstNumber;
    // The four sales counters sit directly in "fsCounters"; the corrections go one level deeper,
    // under their own key with the same four names inside.
    Json counters = countersOf(reg.shiftSales());
    counters["corrections"] = countersOf(reg.shiftCorrections());
    document["fsCounters"] = std::move(counters);
    Json reply = success();
    reply["document"] = std::move(document);
    return answer(reply, "X report of shift " + std::to_string(reg.shiftNumber()) + ": " +
                             std::to_string(reg.receiptsInShift()) + " receipt(s), drawer " +
                             formatMoney(reg.cash()));
}

// ---- Cash in and out, both dialects ---------------------------------------------

Reply moveCash(Service& service, const Request& request, const char* parameter, bool payout) {
    // Does the work for all four cash handlers, which differ only in the name of the query
    // parameter and the direction. The amount is in whole kopecks, so "12.50" is refused and not
    // rounded; 0 passes this check and is left for the register to judge.
    const std::string text = request.queryValue(parameter);
    const std::optional<std::int64_t> amount = wholeNumber(text);
    if (!amount) {
        return refusal({kBadRequest, std::string("Неверная сумма: ") + parameter + "=\"" + text +
                                         "\" (ожидаются целые копейки)"});
    }
    CashRegister& reg = service.cashRegister;
    auto outcome =
        payout ? reg.payOutCash(*amount, request.now) : reg.introduceCash(*amount, request.now);
    // Must come before std::get below, which throws when the variant holds a Refused. It also
    // keeps a refused move off the tape.
    if (auto* refused = std::get_if<Refused>(&outcome)) {
        return refusal(*refused);
    }
    // The printed slip, the reply and the note all take their sums from this result and not from
    // the request, so they agree with one another.
    const CashMoved& moved = std::get<CashMoved>(outcome);
    service.tape.print(cashDocument(reg, moved, payout, request.now));
    Json document;
    document["sum"] = formatMoney(moved.amount);
    document["cash"] = formatMoney(moved.drawer);
    Json reply = success();
    reply["document"] = std::move(document);
    return answer(reply, std::string(payout ? "cash out " : "cash in ") +
                             formatMoney(moved.amount) + ", drawer " + formatMoney(moved.drawer));
}

Reply introduction12(Service& service, const Request& request) {
    return moveCash(service, request, "cash", false);
}
Reply payout12(Service& service, const Request& request) {
    return moveCash(service, request, "cash", true);
}
// The 1.05 dialect calls the amount "sum" where 1.2 calls it "cash"; the JSON reply is the same in
// both.
Reply introduction105(Service& service, const Request& request) {
    return moveCash(service, request, "sum", false);
}
Reply payout105(Service& service, const Request& request) {
    return moveCash(service, request, "sum", true);
}

// ---- Copy of a fiscal document --------------------------------------------------

Reply documentCopy(Service& service, const Request& request) {
    const std::string text = request.queryValue("fd");
    const std::optional<std::int64_t> number = wholeNumber(text);
    // The upper bound protects the casts to int below: 2147483648 is answered as an unknown
    // document instead of turning into some other number. The empty optional is tested first
    // because *number may not be read without a value.
    if (!number || *number > INT32_MAX) {
        return refusal({kUnknownDocument, "Документ \"" + text + "\" не найден в ФН"});
    }
    // The register decides whether the document can be copied, before the tape is asked for it by
    // number.
    if (auto refused = service.cashRegister.refuseCopy(static_cast<int>(*number))) {
        return refusal(*refused);
    }
    const int copied = static_cast<int>(*number);
    // The copy is built from the document as the tape holds it, not put together again from the
    // register's data.
    service.tape.print(copyDocument(service.tape.fiscalDocument(copied), copied, request.now));
    Json reply = success();
    reply["document"]["fd"] = *number;
    return answer(reply, "copy of FD " + std::to_string(*number));
}

// ---- Non-fiscal text ------------------------------------------------------------

// What the markup holds: its text lines and QR codes.
std::string markupSummary(std::string_view markup) {
    // Counts literal, case-sensitive tags, moving on by the tag's length after each hit.
    // "[left]a[left]b[qrcode]c" gives "2 line(s), 1 QR code(s)". The result goes only into the
    // note and has no effect on what is printed.
    auto count = [markup](std::string_view tag) {
        int found = 0;
        for (auto at = markup.find(tag); at != std::string_view::npos;
             at = markup.find(tag, at + tag.size())) {
            ++found;
        }
        return found;
    };
    return std::to_string(count("[left]")) + " line(s), " + std::to_string(count("[qrcode]")) +
           " QR code(s)";
}

// The request body is the markup itself, with no envelope or encoding around it, so unlike
// printText105 there is no refusal here.
Reply printText12(Service& service, const Request& request) {
    service.tape.print(textDocument(request.body, request.now));
    return answer(success(), "text printed: " + markupSummary(request.body));
}

// Each character adds six bits, and a byte is taken off the top as soon as eight are waiting.
// "TWE=": T and W make 12 bits, giving "M" with 4 left; E makes 10, giving "a" with 2 left, which
// are dropped at the "=".
std::optional<std::string> base64Decode(std::string_view text) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        // Decoding ends at the first "=" and the padding is not checked, so "TWE" gives the same
        // bytes as "TWE=".
        if (c == '=') {
            break;
        }
        const auto value = kAlphabet.find(c);
        // One character outside the alphabet, a blank or line break included, rejects the whole
        // text.
        if (value == std::string_view::npos) {
            return std::nullopt;
        }
        // Old bits are never cleared, only pushed upwards; the 0xFF mask below cuts them off. At
        // most 12 bits are waiting at a time, and shifting an unsigned value out at the top is
        // well defined.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return bytes;
}

// The "message" element is written only when there is a description, so a success answer holds
// just "result". As with the JSON answers, the HTTP status is 200 either way.
Reply xmlReply(int result, const std::string& description, std::string note) {
    tinyxml2::XMLDocument doc;
    doc.InsertEndChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""));
    tinyxml2::XMLElement* root = doc.NewElement("document");
    doc.InsertEndChild(root);
    root->InsertNewChildElement("result")->SetText(result);
    if (!description.empty()) {
        root->InsertNewChildElement("message")
            ->InsertNewChildElement("resultDescription")
            ->SetText(description.c_str());
    }
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    return {200, printer.CStr(), kXmlType, std::move(note)};
}

Reply printText105(Service& service, const Request& request) {
    tinyxml2::XMLDocument doc;
    doc.Parse(request.body.c_str(), request.body.size());
    // Broken XML, a missing "document", a missing "bbcode" and bad base64 all lead to an empty
    // markup, and so to the one refusal below.
    const tinyxml2::XMLElement* root = doc.Error() ? nullptr : doc.FirstChildElement("document");
    const tinyxml2::XMLElement* bbcode =
        root != nullptr ? root->FirstChildElement("bbcode") : nullptr;
    // GetText returns null for an element without text. That case is decoded as "" further down,
    // so an empty "bbcode" is accepted and printed, while an absent one is refused.
    const char* encoded = bbcode != nullptr ? bbcode->GetText() : nullptr;
    const std::optional<std::string> markup =
        bbcode != nullptr ? base64Decode(encoded != nullptr ? encoded : "") : std::nullopt;
    if (!markup) {
        const std::string reason = "Неверный формат запроса: нет текста в base64 (document/bbcode)";
        return xmlReply(kBadRequest, reason,
                        "refused " + std::to_string(kBadRequest) + " " + reason);
    }
    service.tape.print(textDocument(*markup, request.now));
    return xmlReply(0, "", "text printed: " + markupSummary(*markup));
}

// ---- Report on the state of settlements -----------------------------------------

Reply settlements(Service& service, const Request& request) {
    // The register returns a plain report here, not a variant with a refusal as for cash, so there
    // is no refusal to handle. The time, number and sign in the reply come from the document it
    // made.
    const SettlementsReported report = service.cashRegister.reportSettlements(request.now);
    service.tape.print(settlementsDocument(service.cashRegister, report));
    Json document;
    document["cycle"] = report.shift;
    document["dt"] = isoTime(report.document.time);
    document["docNumber"] = report.document.number;
    document["fiscalCode"] = report.document.fiscalSign;
    document["notSendedDocs"] = report.backlog.count;
    document["firstNotSendedDoc"] = report.backlog.firstNumber;
    // The date is left out when nothing is waiting to be sent, while "firstNotSendedDoc" goes out
    // regardless; a client has to look at the count first.
    if (report.backlog.count > 0) {
        document["firstNotSendedDocDt"] = isoDate(report.backlog.firstTime);
    }
    Json reply = success();
    reply["document"] = std::move(document);
    return answer(reply, "settlements report, FD " + std::to_string(report.document.number) + ", " +
                             std::to_string(report.backlog.count) + " document(s) unsent");
}

}  // namespace

// Starts with a comma so that it can be appended to the end of another note.
std::string cashMovesNote(const CashRegister& reg) {
    const CashMoves moves = reg.shiftCashMoves();
    return ", cash in " + formatMoney(moves.in) + ", out " + formatMoney(moves.out) + ", drawer " +
           formatMoney(reg.cash());
}

// The handlers have internal linkage, so other files reach them only through this table. The path
// chooses the dialect: those under /api012/v1 are format 1.2, those at the root 1.05. GET does not
// mean read-only here: the introduction and payout routes move cash, and calcreport makes a new
// numbered document.
std::vector<Route> routesPrinting() {
    return {
        {"GET", "/api012/v1/xreport.json", xReport},
        {"GET", "/api012/v1/introduction.json", introduction12},
        {"GET", "/api012/v1/payout.json", payout12},
        {"GET", "/api012/v1/doccopy.json", documentCopy},
        {"POST", "/api012/v1/print/filename.bb", printText12},
        {"GET", "/api012/v1/calcreport.json", settlements},
        {"GET", "/introduction.json", introduction105},
        {"GET", "/payout.json", payout105},
        {"POST", "/printrichtext.xml", printText105},
    };
}

}  // namespace sim
