// Check packages read in parts (what surrounds the positions as one document,
// each position alone) against the same packages parsed whole: in both
// dialects the request, the refusal or the parser's verdict must be the same
// bytes. The input is the package's text as the add-in reads the host's: UTF-8,
// or whatever bytes the fuzzer makes of it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>

#include "harness.h"
#include "receipts/package_reading.h"
#include "receipts/receipt_v105.h"
#include "receipts/receipt_v12.h"
#include "records/bounds.h"

namespace {

std::string outcome(const std::string& text, bool v105, bool inParts) {
    setPackagePartsFrom(inParts ? 0 : std::numeric_limits<std::size_t>::max());
    try {
        PackageRequest made = makePackageRequest(
            text, kMaxHostDocumentBytes, [](const XMLReading&) {},
            [v105](const ReceiptPackage& package) {
                return v105 ? makeProcessCheckXML(false, package) : makeProcessCheckJSON(package);
            });
        if (!made.parsed.ok()) {
            return "not parsed: " + made.parsed.description;
        }
        // The session identifier is new for every request.
        std::string request = std::move(made.request);
        const std::size_t session = request.find("<sessionId>");
        const std::size_t end = request.find("</sessionId>");
        if (session != std::string::npos && end != std::string::npos && end > session) {
            request.erase(session, end - session);
        }
        return request;
    } catch (const CheckPackageError& e) {
        return std::string("refused: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("failed: ") + e.what();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::setUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::size_t partsFrom = packagePartsFrom();
    fuzz::resetDriver();
    for (const bool v105 : {false, true}) {
        const std::string whole = outcome(text, v105, false);
        const std::string inParts = outcome(text, v105, true);
        fuzz::check(inParts == whole, "the package read in parts differs from the whole",
                    (v105 ? "format 1.05, whole:\n" : "format 1.2, whole:\n") + whole +
                        "\nin parts:\n" + inParts);
    }
    setPackagePartsFrom(partsFrom);
    fuzz::resetDriver();
    return 0;
}
