/*
 * Puts cash into the register's drawer or pays it out with a single GET request. The sign of the
 * amount chooses the path, its magnitude travels as whole kopecks, and the settings choose between
 * the two dialects' addresses. Amounts that cannot be sent are refused before anything goes out;
 * after that, true is returned only for an answer read as done.
 */
#include <cmath>
#include <optional>

#include "formats/document.h"
#include "formats/register_answer.h"
#include "operations/printing.h"
#include "records/call.h"
#include "transport/http.h"

namespace velto {

namespace {

constexpr const char* kCashName = "CashInOutcome";

// The amount as "%f" writes it, but with a point whatever the locale.
std::string amountText(double amount) {
    // Also called for the log before the amount is checked, so NaN and infinities are answered
    // here and formatDecimal gets finite numbers only.
    if (std::isnan(amount)) {
        return "nan";
    }
    if (std::isinf(amount)) {
        return amount < 0 ? "-inf" : "inf";
    }
    return formatDecimal(amount, 6);
}

// The request carries whole kopecks as a 32-bit number: 21474836.47 at most.
constexpr double kFirstOutOfRange = 21474836.48;

}  // namespace

bool methCashInOutcome(const Call& call, std::string_view requestData, double amount) {
    writeDebugLog(call, "methCashInOutcome entry requestData = ", requestData,
                  " summ=" + amountText(amount));

    if (!std::isfinite(amount)) {
        setLastError(call, 3,
                     "CashInOutcome: сумма не является числом (" + amountText(amount) + ")");
        return false;
    }
    // Zero, negative zero included, is not below 0 and goes out as an introduction; -150.5 is a
    // payout of 15050 kopecks.
    const bool payout = amount < 0;
    const double magnitude = std::fabs(amount);
    // The range is tested first, so a huge amount is never formatted or converted.
    const std::optional<std::int32_t> kopecks =
        magnitude < kFirstOutOfRange ? tryGetIntPrice(formatDecimal(magnitude, 6)) : std::nullopt;
    if (!kopecks) {
        setLastError(call, 3,
                     "CashInOutcome: сумма " + amountText(amount) +
                         " вне допустимого диапазона (не более 21474836.47 по модулю)");
        return false;
    }

    std::string path;
    if (call.settings().use105Version) {
        path = payout ? "/payout.json?sum=" : "/introduction.json?sum=";
    } else {
        path = payout ? "/api012/v1/payout.json?cash=" : "/api012/v1/introduction.json?cash=";
    }
    const std::string cashBoxStrSumm = std::to_string(*kopecks);
    path += cashBoxStrSumm;

    // Filled in by sendGet, so that the error for an empty answer can take into account how far
    // the request got.
    Exchange exchange = Exchange::NotSent;
    const std::string answer = sendGet(call, path, &exchange);
    if (answer.empty()) {
        return processHttpError(call, kCashName, exchange);
    }
    // The register has the request: only a refusal it states says the cash did
    // not move.
    const Answer12 read = readAnswer12(answer);
    if (read.verdict == Verdict::Unreadable) {
        return processUnreadableAnswer(call, read.reason, kCashName);
    }
    // Both count as failure, but an answer without a result does not deny that the cash moved,
    // hence the remark, added after the error text is set.
    if (read.verdict == Verdict::Refused || read.verdict == Verdict::NoResult) {
        setLastErrorText(call, read.refusalText());
        writeDebugLog(call, "methCashInOutcome ошибка код=" + std::to_string(read.result) + " " +
                                read.message);
        if (read.verdict == Verdict::NoResult) {
            addMayHaveActedRemark(call);
        }
        return false;
    }
    writeDebugLog(call, "methCashInOutcome all is OK! ");
    return true;
}

}  // namespace velto
