// A receipt whose answer was lost, asked for again: through the built add-in
// and the register simulator, which recognises a repeated identifier in both
// dialects. The repeat goes with the identifier of the first request and gets
// the document that was made; anything else goes as a new receipt.

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "sim_process.h"
#include "support/test_host.h"

namespace {

#if defined(VELTO_REGISTER_SIM)

using Json = nlohmann::json;
using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

constexpr const char* kCashier =
    R"(<InputParameters><Parameters CashierName="Орлова Н.С." CashierINN="381234567890"/>)"
    R"(</InputParameters>)";
// "0104650117240279215Qbag!" GS "93Zjqw", and the same in base64.
constexpr const char* kShoes = "MDEwNDY1MDExNzI0MDI3OTIxNVFiYWchHTkzWmpxdw==";

std::string saleOf(const char* amount, bool marked) {
    std::string position = std::string(R"(<FiscalString Name="Кроссовки" Quantity="1" )") +
                           "PriceWithDiscount=\"" + amount + "\" AmountWithDiscount=\"" + amount +
                           R"(" VATRate="20" PaymentMethod="4" CalculationSubject="33")";
    if (marked) {
        position += std::string(R"( MarkingCode=")") + kShoes + "\"";
    }
    return std::string(R"(<CheckPackage><Parameters CashierName="Орлова Н.С." OperationType="1" )"
                       R"(TaxationSystem="0"/><Positions>)") +
           position + "/></Positions><Payments Cash=\"" + amount + "\"/></CheckPackage>";
}

// A register of its own, its control API and what its page shows.
class Register {
  public:
    explicit Register(const std::string& log) : sim_(VELTO_REGISTER_SIM, log), client_(sim_.url()) {
        client_.set_read_timeout(10, 0);
    }
    const std::string& url() const { return sim_.url(); }

    void arm(const std::string& fault) {
        const auto res = client_.Post("/control/faults", fault, "application/json");
        ASSERT_TRUE(res && res->status == 200) << fault;
    }
    Json state() {
        const auto res = client_.Get("/ui/state.json");
        return res && res->status == 200 ? Json::parse(res->body, nullptr, false) : Json();
    }
    // The receipts on the tape.
    int receipts() {
        int count = 0;
        const Json now = state();
        for (const Json& document : now["tape"]) {
            const std::string kind = document.value("kind", "");
            count += kind == "receipt" ? 1 : 0;
        }
        return count;
    }
    // The identifier each receipt request carried, in the order they came.
    std::vector<std::string> identifiers() {
        static const std::regex inQuery("externalId=([0-9]+)");
        static const std::regex inBody("<sessionId>([0-9]+)</sessionId>");
        std::vector<std::string> ids;
        const Json now = state();
        for (const Json& request : now["requests"]) {
            const std::string target = request.value("target", "");
            const std::string body = request.value("request", "");
            std::smatch found;
            if (target.find("receipt.json") != std::string::npos &&
                std::regex_search(target, found, inQuery)) {
                ids.insert(ids.begin(), found[1]);
            } else if (target.find("fiscalcheck.xml") != std::string::npos &&
                       std::regex_search(body, found, inBody)) {
                ids.insert(ids.begin(), found[1]);
            }
        }
        return ids;
    }

  private:
    velto::test::Simulator sim_;
    httplib::Client client_;
};

class LostAnswer : public velto::test::TempDirTest {
  protected:
    Register& newRegister() {
        registers_.push_back(std::make_unique<Register>(velto::test::pathText(
            tempDir() / ("register-sim-" + std::to_string(registers_.size()) + ".log"))));
        return *registers_.back();
    }
    std::string connect(AddIn& addin, Register& reg, bool use105) {
        const std::string parameters =
            R"(<Parameters><Parameter Name="BasicURL" Value=")" + reg.url() +
            R"("/><Parameter Name="use105Version" Value=")" + (use105 ? "true" : "false") +
            R"("/><Parameter Name="needPrintCycleOpen" Value="false"/></Parameters>)";
        const CallResult r =
            addin.call("ConnectEquipment", {Arg::out(), Arg::text("ККТ"), Arg::text(parameters)});
        EXPECT_TRUE(r.retBool()) << addin.lastError().text;
        const std::string id = r.text(0);
        EXPECT_TRUE(
            addin.call("OpenShift", {Arg::text(id), Arg::text(kCashier), Arg::out()}).retBool())
            << addin.lastError().text;
        return id;
    }
    static CallResult sell(AddIn& addin, const std::string& id, const std::string& package) {
        return addin.call("ProcessCheck",
                          {Arg::text(id), Arg::boolean(false), Arg::text(package), Arg::out()});
    }
    static bool check(AddIn& addin, const std::string& id) {
        const std::string request =
            std::string(R"(<RequestKM GUID="g" MarkingCode=")") + kShoes + R"("/>)";
        return addin.call("RequestKM", {Arg::text(id), Arg::text(request), Arg::out()}).retBool();
    }

    std::vector<std::unique_ptr<Register>> registers_;
};

TEST_F(LostAnswer, TheSameReceiptGoesAgainWithItsIdentifierAndAnythingElseAsANewOne) {
    struct Case {
        const char* name;
        bool use105;
        bool marked;
        // What happens between the first sale and the second one.
        const char* firstFault;  // armed before the first sale
        bool closeShiftBetween;
        const char* secondAmount;  // the second sale's (the first is 100.00)
        bool sameIdentifier;
        int receipts;  // on the tape at the end
    };
    const Case cases[] = {
        {"lost, then the same receipt", false, true, "drop", false, "100.00", true, 1},
        {"lost, then another receipt", false, false, "drop", false, "120.00", false, 2},
        {"refused, then the same receipt", false, false, "refuse", false, "100.00", false, 1},
        {"lost, the shift closed and opened, then the same receipt", false, false, "drop", true,
         "100.00", false, 2},
        {"format 1.05: lost, then the same receipt", true, false, "drop", false, "100.00", true, 1},
        {"format 1.05: lost, then another receipt", true, false, "drop", false, "120.00", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Register& reg = newRegister();
        AddIn addin = AddIn::loadFresh();
        const std::string id = connect(addin, reg, c.use105);
        if (c.marked) {
            ASSERT_TRUE(check(addin, id)) << addin.lastError().text;
        }
        if (std::string(c.firstFault) == "drop") {
            reg.arm(R"({"fault":"drop","kind":"receipt"})");
        } else {
            reg.arm(R"({"fault":"refuse","kind":"receipt","code":77,"message":"Отказ"})");
        }
        const CallResult first = sell(addin, id, saleOf("100.00", c.marked));
        EXPECT_FALSE(first.retBool());
        if (std::string(c.firstFault) == "drop") {
            EXPECT_NE(addin.lastError().text.find("тот же чек можно повторить"), std::string::npos)
                << addin.lastError().text;
        }
        if (c.closeShiftBetween) {
            ASSERT_TRUE(addin.call("CloseShift", {Arg::text(id), Arg::text(kCashier), Arg::out()})
                            .retBool());
            ASSERT_TRUE(addin.call("OpenShift", {Arg::text(id), Arg::text(kCashier), Arg::out()})
                            .retBool());
        }
        const CallResult second = sell(addin, id, saleOf(c.secondAmount, c.marked));
        EXPECT_TRUE(second.retBool()) << addin.lastError().text;

        const std::vector<std::string> ids = reg.identifiers();
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0] == ids[1], c.sameIdentifier) << ids[0] << " " << ids[1];
        EXPECT_EQ(reg.receipts(), c.receipts);
    }
}

// Each register a session holds has its doubt of its own.
TEST_F(LostAnswer, TwoRegistersKeepTheirDoubtsApart) {
    Register& first = newRegister();
    Register& second = newRegister();
    AddIn addin = AddIn::loadFresh();
    const std::string a = connect(addin, first, false);
    const std::string b = connect(addin, second, false);
    first.arm(R"({"fault":"drop","kind":"receipt"})");
    second.arm(R"({"fault":"drop","kind":"receipt"})");
    EXPECT_FALSE(sell(addin, a, saleOf("100.00", false)).retBool());
    EXPECT_FALSE(sell(addin, b, saleOf("100.00", false)).retBool());

    EXPECT_TRUE(sell(addin, a, saleOf("100.00", false)).retBool());
    EXPECT_TRUE(sell(addin, b, saleOf("100.00", false)).retBool());
    for (Register* reg : {&first, &second}) {
        const std::vector<std::string> ids = reg->identifiers();
        ASSERT_EQ(ids.size(), 2u);
        EXPECT_EQ(ids[0], ids[1]);
        EXPECT_EQ(reg->receipts(), 1);
    }
    EXPECT_NE(first.identifiers()[0], second.identifiers()[0]);
}

#endif

}  // namespace
