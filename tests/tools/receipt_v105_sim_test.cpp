// Format 1.05 receipts of the project's own check packages through the built
// add-in and the register simulator: registered, refused, and counted by the
// shift's closing report.

#include <charconv>
#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include "../../tools/common/real_number.h"
#include "sim_process.h"
#include "support/test_host.h"

namespace {

#if defined(VELTO_REGISTER_SIM)

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

// Runs one shift through a freshly loaded add-in against a simulator process started for the test.
// The fixture starts the simulator first, because its address becomes an add-in setting. The test
// then opens the shift, registers three receipts, tries two altered ones and closes the shift.
// Order matters: the expected document numbers and closing totals follow from everything
// registered before them. Results are read from the XML that each call leaves in its output
// parameter, turned into attribute lists.
constexpr const char* kCashier =
    R"(<InputParameters><Parameters CashierName="Орлова Н.С." CashierINN="381234567890"/>)"
    R"(</InputParameters>)";

// Read in binary so the package reaches the add-in byte for byte. A missing file is a non-fatal
// failure, since ASSERT cannot be used in a function that returns a value; the caller then gets an
// empty text.
std::string fixture(const std::string& name) {
    std::ifstream in(std::string(VELTO_FIXTURES_DIR) + "/receipts/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The attributes of <root>/Parameters, or of its <group>/OperationCounters/Parameters.
Attributes parameters(const std::string& xml, const char* group = nullptr) {
    // Names and values are copied because the parsed document dies on return. They keep document
    // order, which lets the test compare by position. A step missing on the path gives an empty
    // list, not a crash.
    Attributes found;
    tinyxml2::XMLDocument doc;
    doc.Parse(xml.c_str(), xml.size());
    const tinyxml2::XMLElement* e = doc.RootElement();
    e = e != nullptr ? e->FirstChildElement("Parameters") : nullptr;
    if (group != nullptr) {
        e = e != nullptr ? e->FirstChildElement(group) : nullptr;
        e = e != nullptr ? e->FirstChildElement("OperationCounters") : nullptr;
        e = e != nullptr ? e->FirstChildElement("Parameters") : nullptr;
    }
    for (const auto* a = e != nullptr ? e->FirstAttribute() : nullptr; a != nullptr;
         a = a->Next()) {
        found.emplace_back(a->Name(), a->Value());
    }
    return found;
}

class ReceiptV105SimTest : public velto::test::TempDirTest {
  protected:
    void SetUp() override {
        // The base goes first: it makes the temporary folder that the simulator's log path is
        // built from.
        TempDirTest::SetUp();
        sim.emplace(VELTO_REGISTER_SIM, velto::test::pathText(tempDir() / "register-sim.log"));
        ASSERT_EQ(sim->url().rfind("http://127.0.0.1:", 0), 0u) << "register-sim did not start";
        // A fresh copy, because settings are library-wide: those set below would otherwise reach
        // other tests in the process.
        addin.emplace(AddIn::loadFresh());
        ASSERT_TRUE(addin->setParameter("BasicURL", sim->url()));
        ASSERT_TRUE(addin->setParameter("use105Version", true));
        ASSERT_TRUE(addin->setParameter("needPrintCycleOpen", false));
        ASSERT_TRUE(addin->setParameter("needPrintCycleClose", false));
    }

    CallResult receipt(const std::string& package) {
        return addin->call("ProcessCheck",
                           {Arg::text("1"), Arg::boolean(true), Arg::text(package), Arg::out()});
    }

    // Optional because both can be built only once SetUp has the folder. Members die in reverse
    // order, so the add-in goes before the simulator it talks to.
    std::optional<velto::test::Simulator> sim;
    std::optional<AddIn> addin;
};

TEST_F(ReceiptV105SimTest, SalesAndAReturnAreRegisteredAndCountedByTheClose) {
    ASSERT_TRUE(
        addin->call("OpenShift", {Arg::text("1"), Arg::text(kCashier), Arg::out()}).retBool())
        << addin->lastError().text;

    // Fiscal document 1 opened the shift.
    struct Sold {
        const char* package;
        const char* document;
        const char* inShift;
    };
    const Sold sold[] = {{"v105_sale_cash_card.xml", "2", "1"},
                         {"v105_return.xml", "3", "2"},
                         {"v105_sale_agent.xml", "4", "3"}};
    for (const Sold& s : sold) {
        SCOPED_TRACE(s.package);
        const CallResult r = receipt(fixture(s.package));
        ASSERT_TRUE(r.retBool()) << addin->lastError().text;
        const Attributes out = parameters(r.text(3));
        ASSERT_EQ(out.size(), 6U) << r.text(3);
        EXPECT_EQ(out[0], (std::pair<std::string, std::string>{"ShiftNumber", "1"}));
        EXPECT_TRUE(
            std::regex_match(out[1].second, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}")))
            << out[1].second;
        EXPECT_EQ(out[2], (std::pair<std::string, std::string>{"CheckNumber", s.document}));
        EXPECT_EQ(out[3],
                  (std::pair<std::string, std::string>{"ShiftClosingCheckNumber", s.inShift}));
        EXPECT_EQ(out[4], (std::pair<std::string, std::string>{"AddressSiteInspections",
                                                               "www.nalog.gov.ru"}));
        EXPECT_TRUE(std::regex_match(out[5].second, std::regex("[0-9]+"))) << out[5].second;
    }

    // What a register refuses reaches the host with its own words and code.
    struct Refused {
        const char* name;
        std::string package;
        std::int32_t code;
        const char* text;
    };
    const std::string sale = fixture("v105_sale_cash_card.xml");
    std::string underpaid = sale;
    underpaid.replace(underpaid.find("Cash=\"100.00\""), 13, "Cash=\"99.99\"");
    std::string unknownKind = sale;
    unknownKind.replace(unknownKind.find("PaymentType=\"1\""), 15, "PaymentType=\"9\"");
    const Refused refused[] = {
        {"payments short of the total", underpaid, 5,
         "Сумма оплаты 549.89 меньше суммы чека 549.90"},
        {"unknown settlement kind", unknownKind, 12, "Неизвестный признак расчета 9"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        const CallResult result = receipt(r.package);
        EXPECT_FALSE(result.retBool());
        EXPECT_EQ(addin->lastError().code, r.code);
        EXPECT_EQ(addin->lastError().text, r.text);
    }

    const CallResult close =
        addin->call("CloseShift", {Arg::text("1"), Arg::text(kCashier), Arg::out()});
    ASSERT_TRUE(close.retBool()) << addin->lastError().text;
    // Amounts compared in kopecks: the report writes them as binary fractions
    // (459.9 may read 459.89999999999998).
    const auto inKopecks = [](Attributes attributes) {
        for (auto& [name, value] : attributes) {
            if (name.find("Count") != std::string::npos) {
                continue;
            }
            double number = 0;
            if (!value.empty() && velto::tools::readReal(value, number) == value.size()) {
                value = std::to_string(std::llround(number * 100));
            }
        }
        return attributes;
    };
    // The drawer kept the cash of both sales less the change.
    EXPECT_EQ(inKopecks(parameters(close.text(2))).at(0),
              (std::pair<std::string, std::string>{"CashBalance", "191465"}));
    EXPECT_EQ(inKopecks(parameters(close.text(2), "CountersOperationType1")),
              (Attributes{{"CheckCount", "2"},
                          {"TotalChecksAmount", "236455"},
                          {"CorrectionCheckCount", "0"},
                          {"TotalCorrectionChecksAmount", "0"}}));
    EXPECT_EQ(inKopecks(parameters(close.text(2), "CountersOperationType2")),
              (Attributes{{"CheckCount", "1"},
                          {"TotalChecksAmount", "45990"},
                          {"CorrectionCheckCount", "0"},
                          {"TotalCorrectionChecksAmount", "0"}}));
    EXPECT_EQ(sim->stop(), 0);
}

#else

// Reusing the suite name is possible only because the fixture is compiled out in this branch:
// GoogleTest does not allow TEST and TEST_F in one suite.
TEST(ReceiptV105SimTest, NeedsTheSimulator) {
    GTEST_SKIP() << "built without tools/register-sim";
}

#endif

}  // namespace
