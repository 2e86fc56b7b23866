/*
 * Builds synthetic check packages as XML text and gives the driver's log a temporary folder of its
 * own. A package is put together in one pass: a header that leaves Positions open, the positions
 * appended in a loop, then a footer that closes the document and states the cash. The loops keep a
 * running sum in kopecks beside the text, so a changed amount has to be changed in both places.
 * Marking codes are computed from a number, which lets a benchmark store check results for the
 * same codes that a package will carry.
 */
#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "formats/document.h"

using namespace velto;

namespace {

// Pads with zeros on the left: number(5, 2) gives "05". The buffer holds 15 characters and the
// terminator, and snprintf cuts anything longer.
std::string number(int value, int width) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// Leaves CheckPackage and Positions open; footer() closes both, so the two have to change
// together.
std::string header(const char* parameters) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CheckPackage>\n") +
           parameters + "\t<Positions>\n";
}

std::string footer(long long kopecks) {
    // Format 1.05 takes sums in kopecks that fit 32 bits: the cash of a receipt
    // of very many positions is cut to that, which no step measured here minds.
    kopecks = std::min(kopecks, 2000000000LL);
    // The remainder needs its two digits: 669605 kopecks become "6696.05", where a plain to_string
    // would give "6696.5".
    const std::string total = std::to_string(kopecks / 100) + "." + number(kopecks % 100, 2);
    return "\t</Positions>\n\t<Payments Cash=\"" + total +
           "\" ElectronicPayment=\"\" PrePayment=\"\" PostPayment=\"\" Barter=\"\"/>\n"
           "</CheckPackage>\n";
}

constexpr const char* kParametersV12 =
    "\t<Parameters CashierName=\"Орлова Н.С.\" CashierVATIN=\"381234567890\" OperationType=\"1\" "
    "TaxationSystem=\"1\" SaleAddress=\"г. Иркутск, ул. Карла Маркса, д. 5\" "
    "SaleLocation=\"Торговый зал\" CustomerEmail=\"\" CustomerPhone=\"\">\n"
    "\t\t<OperationalAttribute DateTime=\"2024-03-05T10:15:00\" OperationID=\"1\" "
    "OperationData=\"Заказ 77-1043\"/>\n"
    "\t</Parameters>\n";

// The price is the same for any code, so callers add 549000 kopecks for each of these positions.
std::string markedPosition(int code) {
    return "\t\t<FiscalString Name=\"Кроссовки мужские, р. 43\" Quantity=\"1\" "
           "PriceWithDiscount=\"5490.00\" AmountWithDiscount=\"5490.00\" DiscountAmount=\"0\" "
           "Department=\"1\" VATRate=\"20\" VATAmount=\"915.00\" PaymentMethod=\"4\" "
           "CalculationSubject=\"33\" MeasureOfQuantity=\"0\" MarkingCode=\"" +
           markingCode(code) +
           "\">\n"
           "\t\t\t<IndustryAttribute IdentifierFOIV=\"030\" DocumentDate=\"21.11.2023\" "
           "DocumentNumber=\"1944\" "
           "AttributeValue=\"UUID=2ce10bdb-6510-4d37-be04-dd473b98c728\"/>\n"
           "\t\t</FiscalString>\n";
}

}  // namespace

LogFolder::LogFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The pattern has to end in six X's, which mkdtemp overwrites
    // in place with the name it chose, hence a string that can be written to.
    std::string pattern = (std::filesystem::path(base != nullptr && *base != '\0' ? base : "/tmp") /
                           "velto-bench-XXXXXX")
                              .string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a folder for the benchmarks' log");
    }
    folder_ = pattern;
    // The 1 replaces a TMPDIR that is already set. The environment is shared by the whole process,
    // so create this object before other threads start, as the benchmarks' main functions do.
    setenv("TMPDIR", folder_.c_str(), 1);
}

LogFolder::~LogFolder() {
    // A failed removal is dropped: an exception leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::filesystem::path LogFolder::logFile() const {
    return folder_ / "veltoAddInNativeLog.txt";
}

void LogFolder::trim() const {
    std::error_code error;
    // On failure, such as when no log exists yet, file_size returns the largest uintmax_t, which
    // passes the size test; the check of error after it keeps that from counting as a huge log.
    if (std::filesystem::file_size(logFile(), error) > (std::uintmax_t{64} << 20) && !error) {
        std::filesystem::remove(logFile(), error);
    }
}

// Seven digits keep the text at 33 bytes for k from 0 to 9999999, so packages grow evenly, which
// largestAccepted in the translation benchmark counts on. The literal is split after \x1d because
// 9 and 3 are hex digits too and would be read as part of the escape.
std::string decodedMark(int k) {
    return "0104650117240279215" + number(k, 7) +
           "\x1d"
           "93Zjqw";
}

// Base64 also keeps the mark's 0x1d byte out of the package, since XML 1.0 does not allow that
// character.
std::string markingCode(int k) {
    const std::string mark = decodedMark(k);
    return base64Encode(reinterpret_cast<const unsigned char*>(mark.data()), mark.size());
}

// A full cycle adds 17980 + 549000 + 50000 + 52705 = 669685 kopecks, so four positions state a
// cash of 6696.85. A count that is no multiple of four stops partway through the cycle, and zero
// gives an empty Positions with 0.00.
std::string checkPackageV12(int positions, int firstCode) {
    std::string xml = header(kParametersV12);
    long long kopecks = 0;
    int code = firstCode;
    for (int i = 0; i < positions; ++i) {
        switch (i % 4) {
            case 0:
                xml +=
                    "\t\t<FiscalString Name=\"Молоко 3,2% 1 л\" Quantity=\"2\" "
                    "PriceWithDiscount=\"89.90\" AmountWithDiscount=\"179.80\" "
                    "DiscountAmount=\"0\" Department=\"1\" VATRate=\"10\" VATAmount=\"16.35\" "
                    "PaymentMethod=\"4\" CalculationSubject=\"1\" MeasureOfQuantity=\"0\"/>\n";
                kopecks += 17980;
                break;
            case 1:
                // The code moves on only here, not with i: positions 1 and 5 get firstCode and
                // firstCode + 1.
                xml += markedPosition(code++);
                kopecks += 549000;
                break;
            case 2:
                xml +=
                    "\t\t<FiscalString Name=\"Оплата мобильной связи\" Quantity=\"1\" "
                    "PriceWithDiscount=\"500.00\" AmountWithDiscount=\"500.00\" "
                    "DiscountAmount=\"0\" Department=\"1\" VATRate=\"none\" PaymentMethod=\"4\" "
                    "CalculationSubject=\"4\" CalculationAgent=\"2\">\n"
                    "\t\t\t<AgentData AgentOperation=\"Перевод денежных средств\" "
                    "AgentPhone=\"+73952000111,+73952000222\" "
                    "AcquirerOperatorPhone=\"+74950000333\" "
                    "AcquirerOperatorName=\"АО «Расчётный центр»\" "
                    "AcquirerOperatorINN=\"7707083893\"/>\n"
                    "\t\t\t<VendorData VendorPhone=\"+78001000800\" "
                    "VendorName=\"ПАО «Мобильная связь»\" VendorINN=\"7740000076\"/>\n"
                    "\t\t</FiscalString>\n";
                kopecks += 50000;
                break;
            default:
                xml +=
                    "\t\t<FiscalString Name=\"Сыр российский весовой\" Quantity=\"0.754\" "
                    "PriceWithDiscount=\"699.00\" AmountWithDiscount=\"527.05\" "
                    "DiscountAmount=\"0.00\" Department=\"1\" VATRate=\"10\" "
                    "VATAmount=\"47.91\" PaymentMethod=\"4\" CalculationSubject=\"1\" "
                    "MeasureOfQuantity=\"11\">\n"
                    "\t\t\t<FractionalQuantity Numerator=\"754\" Denominator=\"1000\"/>\n"
                    "\t\t\t<GoodCodeData EAN13=\"NDYwMDQzOTAwMTIzNA==\"/>\n"
                    "\t\t</FiscalString>\n";
                // 0.754 × 699.00 = 527.046, rounded to the 527.05 written above.
                kopecks += 52705;
                break;
        }
    }
    return xml + footer(kopecks);
}

std::string markedCheckPackageV12(int positions, int firstCode) {
    std::string xml = header(kParametersV12);
    for (int i = 0; i < positions; ++i) {
        xml += markedPosition(firstCode + i);
    }
    // The LL matters: from 3912 positions on, the product passes what a 32-bit int holds, before
    // footer() could cut it.
    return xml + footer(549000LL * positions);
}

std::string checkPackageV105(int positions, int firstCode) {
    std::string xml = header(
        "\t<Parameters CashierName=\"Орлова Н.С.\" OperationType=\"1\" PaymentType=\"1\" "
        "TaxationSystem=\"0\" CustomerEmail=\"\" CustomerPhone=\"\" AgentSign=\"5\">\n"
        "\t\t<AgentData PayingAgentOperation=\"Продажа по договору комиссии\" "
        "PayingAgentPhone=\"+73952000111\" ReceivePaymentsOperatorPhone=\"+74950000333\"/>\n"
        "\t\t<VendorData VendorPhone=\"+78001000800\" VendorName=\"ООО «Сыроварня»\" "
        "VendorVATIN=\"3808123456\"/>\n"
        "\t</Parameters>\n");
    long long kopecks = 0;
    int code = firstCode;
    for (int i = 0; i < positions; ++i) {
        // Remainder 2 is weighed, 1 and 3 are marked, and 0 falls through to the plain position. A
        // cycle thus uses two codes, and positions 1, 3 and 5 get firstCode, firstCode + 1 and
        // firstCode + 2.
        if (i % 4 == 2) {
            xml +=
                "\t\t<FiscalString Name=\"Сыр «Байкальский» весовой\" Quantity=\"0.350\" "
                "PriceWithDiscount=\"899.00\" AmountWithDiscount=\"\" Department=\"1\" "
                "VATRate=\"10\" PaymentMethod=\"4\" CalculationSubject=\"1\" "
                "MeasureOfQuantity=\"кг\"/>\n";
            // The position leaves its amount empty, but the cash still has to include it: 0.350 ×
            // 899.00 = 314.65.
            kopecks += 31465;
        } else if (i % 2 == 1) {
            xml +=
                "\t\t<FiscalString Name=\"Кеды детские, р. 31\" Quantity=\"1\" "
                "PriceWithDiscount=\"549.00\" AmountWithDiscount=\"549.00\" "
                "Department=\"1\" VATRate=\"20\" PaymentMethod=\"4\" "
                "CalculationSubject=\"33\" MeasureOfQuantity=\"шт\">\n"
                "\t\t\t<GoodCodeData MarkingCode=\"" +
                markingCode(code++) +
                "\"/>\n"
                "\t\t</FiscalString>\n";
            kopecks += 54900;
        } else {
            xml +=
                "\t\t<FiscalString Name=\"Набор сыров подарочный\" Quantity=\"1\" "
                "PriceWithDiscount=\"1500.00\" AmountWithDiscount=\"1500.00\" "
                "Department=\"1\" VATRate=\"10/110\" PaymentMethod=\"4\" "
                "CalculationSubject=\"1\" MeasureOfQuantity=\"шт\"/>\n";
            kopecks += 150000;
        }
    }
    return xml + footer(kopecks);
}
