// Whole receipts byte for byte: the request body that reaches the register, the
// output document the host gets and every log entry of the call, against texts
// recorded in tests/fixtures/golden/. The other receipt tests read these
// documents by their meaning; these hold the exact bytes, indentation, member
// order, escapes and log wording included, which readers at the register and in
// support may depend on.
//
// After a deliberate change of the bytes, run the suite with
// VELTO_WRITE_GOLDEN=1 to record the new texts, and review their diff.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "receipt_v105_fixture.h"
#include "records/bounds.h"

using namespace velto;

namespace {

using velto::test::Arg;
using velto::test::CallResult;

constexpr const char* kReceiptPath = "/api012/v1/receipt.json";
constexpr const char* kCorrectionPath = "/api012/v1/correction.json";
constexpr const char* kRegisteredV12 =
    R"({"result":0,"document":{"cycle":41,"dt":"2024-03-05T10:20:30Z","docNumber":1187,)"
    R"("receipt":23,"ftsSite":"www.nalog.gov.ru","fiscalCode":"3522746513"}})";

std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Case {
    const char* golden;   // tests/fixtures/golden/<golden>.txt
    const char* package;  // under tests/fixtures/
    bool v105;
    const char* method;
    bool debug;
    bool equiring;
};

class ReceiptGoldenTest : public receipt_v105_test::ReceiptV105Test {
  protected:
    void SetUp() override {
        ReceiptV105Test::SetUp();
        reg.on("POST", kReceiptPath).reply(200, kRegisteredV12);
        reg.on("POST", kCorrectionPath).reply(200, kRegisteredV12);
        ASSERT_TRUE(addin().setParameter("bankLogin", "terminal"));
        ASSERT_TRUE(addin().setParameter("bankPassword", "S3cr3t-pass"));
    }

    // What changes from run to run: the time, the fresh identifiers, the port.
    std::string stable(std::string text) const {
        static const std::regex kShortStamp("(^|\n)[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9:]{8} v\\.");
        static const std::regex kLongStamp(
            "(^|\n)[A-Z][a-z]{2} [A-Z][a-z]{2} [0-9 ]{2} [0-9:]{8} "
            "[0-9]{4}\n v\\.");
        static const std::regex kSession("<sessionId>[0-9]+</sessionId>");
        static const std::regex kExternal("externalId=[0-9]+");
        text = std::regex_replace(text, kShortStamp, "$1[time] v.");
        text = std::regex_replace(text, kLongStamp, "$1[date]\n v.");
        text = std::regex_replace(text, kSession, "<sessionId>ID</sessionId>");
        text = std::regex_replace(text, kExternal, "externalId=ID");
        const std::string url = reg.baseUrl();
        for (auto at = text.find(url); at != std::string::npos; at = text.find(url, at)) {
            text.replace(at, url.size(), "http://register");
        }
        return text;
    }

    // The log as recorded: Windows ends its lines with "\r\n", the recording has "\n".
    std::string logLines() const {
        std::string text = logText();
#ifdef _WIN32
        for (auto at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
            text.erase(at, 1);
        }
#endif
        return text;
    }

    std::string record(const Case& c) {
        use105(c.v105);
        EXPECT_TRUE(addin().setParameter("debugOutput", c.debug));
        EXPECT_TRUE(addin().setParameter("equiring", c.equiring));
        std::filesystem::remove(tempDir() / "veltoAddInNativeLog.txt");
        reg.clearRequests();
        const std::string package = readFile(std::filesystem::path(VELTO_FIXTURES_DIR) / c.package);
        EXPECT_FALSE(package.empty()) << c.package;
        const CallResult result = addin().call(
            c.method, {Arg::text("1"), Arg::boolean(false), Arg::text(package), Arg::out()});
        EXPECT_TRUE(result.retBool()) << addin().lastError().text;
        std::string text = "== request\n";
        text += reg.requestCount() == 1 ? reg.lastRequest().body : "no request";
        text += "\n== output\n" + result.text(3) + "\n== log\n" + logLines();
        return stable(text);
    }
};

TEST_F(ReceiptGoldenTest, RequestOutputAndLogStayByteForByte) {
    const Case cases[] = {
        {"v12_sale_marked_agent", "receipts/sale_marked_agent.xml", false, "ProcessCheck", true,
         false},
        {"v12_sale_cash_card", "receipts/sale_cash_card.xml", false, "ProcessCheck", true, true},
        {"v12_return_with_prepayment", "receipts/return_with_prepayment.xml", false, "ProcessCheck",
         true, false},
        {"v12_correction_sale", "receipts/correction_sale.xml", true, "ProcessCorrectionCheck",
         true, false},
        {"v12_mixed", "golden/mixed_receipt.xml", false, "ProcessCheck", true, false},
        {"v12_mixed_debug_off", "golden/mixed_receipt.xml", false, "ProcessCheck", false, false},
        {"v105_sale_agent", "receipts/v105_sale_agent.xml", true, "ProcessCheck", true, false},
        {"v105_sale_cash_card", "receipts/v105_sale_cash_card.xml", true, "ProcessCheck", true,
         true},
        {"v105_return", "receipts/v105_return.xml", true, "ProcessCheck", true, false},
        {"v105_mixed", "golden/mixed_receipt.xml", true, "ProcessCheck", true, true},
        {"v105_mixed_debug_off", "golden/mixed_receipt.xml", true, "ProcessCheck", false, false},
    };
    const bool write = std::getenv("VELTO_WRITE_GOLDEN") != nullptr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        const std::string actual = record(c);
        const std::filesystem::path path =
            std::filesystem::path(VELTO_FIXTURES_DIR) / "golden" / (std::string(c.golden) + ".txt");
        if (write) {
            std::ofstream(path, std::ios::binary) << actual;
            continue;
        }
        const std::string expected = readFile(path);
        ASSERT_FALSE(expected.empty())
            << path << " is missing: record it with VELTO_WRITE_GOLDEN=1";
        EXPECT_EQ(actual, expected);
    }
}

// A receipt of thousands of positions, its package just within the host's size
// bound, is registered with every position in its request, in either dialect.
TEST_F(ReceiptGoldenTest, APackageJustWithinTheSizeBoundIsSentWhole) {
    const std::string sale =
        readFile(std::filesystem::path(VELTO_FIXTURES_DIR) / "receipts/sale_cash_card.xml");
    const std::size_t first = sale.find("<FiscalString");
    const std::size_t second = sale.find("<FiscalString", first + 1);
    ASSERT_NE(second, std::string::npos);
    const std::string position = sale.substr(first, second - first);
    const std::string name = "Молоко 3,2% 1 л";
    ASSERT_EQ(occurrences(position, name), 1u);
    std::string more;
    std::size_t copies = 1;
    while (sale.size() + more.size() + position.size() <= kMaxHostDocumentBytes) {
        more += position;
        ++copies;
    }
    std::string package = sale;
    package.insert(second, more);
    ASSERT_GT(copies, 8000u);

    for (const bool v105 : {false, true}) {
        SCOPED_TRACE(v105 ? "format 1.05" : "format 1.2");
        use105(v105);
        reg.clearRequests();
        const CallResult result = addin().call(
            "ProcessCheck", {Arg::text("1"), Arg::boolean(false), Arg::text(package), Arg::out()});
        EXPECT_TRUE(result.retBool()) << addin().lastError().text;
        ASSERT_EQ(reg.requestCount(), 1u);
        EXPECT_EQ(occurrences(reg.lastRequest().body, name), copies);
    }
}

}  // namespace
