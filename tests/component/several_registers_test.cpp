// Several registers at one till: each register the host connects keeps a
// record of its own, found by the id ConnectEquipment handed back; each
// component object keeps its own last error; and all of it holds while many
// threads call at once.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_register.h"
#include "support/test_host.h"

namespace {

using velto::test::AddIn;
using velto::test::Arg;
using velto::test::CallResult;

// The fakes' replies and the request counts share these constants, so a path is changed in one
// place for both.
constexpr const char* kStatusPath = "/api012/v1/cashboxstatus.json";
constexpr const char* kOpenPath = "/api012/v1/cycleopen.json";
constexpr const char* kXReportPath = "/api012/v1/xreport.json";
constexpr const char* kReceiptPath = "/api012/v1/receipt.json";
constexpr const char* kLabelCheckPath = "/api012/v1/labelcheck.json";

// The smallest input these tests open a shift with: just the cashier's name.
constexpr const char* kShiftInput =
    R"(<InputParameters><Parameters CashierName="Иванов И.И."/></InputParameters>)";

// The values are joined into the XML without escaping, so an argument must not contain quotes,
// ampersands or angle brackets. The default login is relied on by the threaded test, which expects
// it on each receipt.
std::string connectionParameters(const FakeRegister& reg, const std::string& clientId,
                                 const std::string& login = "su") {
    return R"(<?xml version="1.0" encoding="UTF-8"?><Parameters>)"
           R"(<Parameter Name="BasicURL" Value=")" +
           reg.baseUrl() + R"("/><Parameter Name="ClientID" Value=")" + clientId +
           R"("/><Parameter Name="Login" Value=")" + login + R"("/></Parameters>)";
}

// The device id that ConnectEquipment answered; empty when it failed.
std::string connect(AddIn& addin, const std::string& parameters) {
    // The first argument is the output that receives the device id, which is why the id is read
    // back from position 0.
    const CallResult r =
        addin.call("ConnectEquipment", {Arg::out(), Arg::text("ККТ"), Arg::text(parameters)});
    return r.ok && r.retBool() ? r.text(0) : std::string();
}

// Tells only whether the call succeeded and drops the output document. Which register served it is
// read from the fakes' recorded requests.
bool openShift(AddIn& addin, const std::string& device) {
    return addin.call("OpenShift", {Arg::text(device), Arg::text(kShiftInput), Arg::out()})
        .retBool();
}

// A register that opens shifts and answers its status, and says which it is
// in every answer, so that a test sees who answered.
void serveShifts(FakeRegister& reg, int number) {
    reg.on("POST", kOpenPath)
        .reply(200, R"({"result":0,"document":{"cycle":)" + std::to_string(number) + "}}");
    reg.on("GET", kStatusPath).reply(200, R"({"result":0})");
}

class SeveralRegisters : public velto::test::TempDirTest {
  protected:
    // A new fixture is built for each test, so both registers start without replies or recorded
    // requests.
    FakeRegister first;
    FakeRegister second;
};

TEST_F(SeveralRegisters, EachConnectedRegisterGetsItsOwnIdAndItsOwnRequests) {
    serveShifts(first, 1);
    serveShifts(second, 2);
    // The same steps run with both devices on one component object and then spread over two
    // objects, since the ids must work alike in either arrangement.
    for (const bool twoObjects : {false, true}) {
        SCOPED_TRACE(twoObjects ? "two objects" : "one object, two devices");
        AddIn one = AddIn::loadFresh();
        AddIn other = one.anotherObject();
        AddIn& secondHost = twoObjects ? other : one;
        // The fakes outlive the round while the add-in is loaded fresh, so without clearing, the
        // counts of the second round would include the first.
        first.clearRequests();
        second.clearRequests();

        const std::string a = connect(one, connectionParameters(first, "111"));
        const std::string b = connect(secondHost, connectionParameters(second, "222"));
        // A freshly loaded library starts its ids at this value, which is why it can be expected
        // again in the second round.
        EXPECT_EQ(a, "12345");
        ASSERT_FALSE(b.empty());
        EXPECT_NE(a, b);

        // Interleaved, so that nothing sticks to the register connected last.
        EXPECT_TRUE(openShift(one, a));
        EXPECT_TRUE(openShift(secondHost, b));
        EXPECT_TRUE(openShift(one, a));
        ASSERT_EQ(first.requestsTo(kOpenPath).size(), 2U);
        ASSERT_EQ(second.requestsTo(kOpenPath).size(), 1U);
        EXPECT_EQ(first.lastRequest().queryParam("clientid"), "111");
        EXPECT_EQ(second.lastRequest().queryParam("clientid"), "222");

        // The same register again keeps its id, with the settings of now.
        EXPECT_EQ(connect(one, connectionParameters(first, "111", "kassir")), a);
        EXPECT_TRUE(openShift(one, a));
        // Only the login differs from the first connection, so the new user here proves that
        // reconnecting replaced the stored settings and did not merely find the old record.
        EXPECT_EQ(first.lastRequest().user, "kassir");

        // Gone, it leaves the other working; its id works with the library's
        // settings again: the ones the last connection left there, the first
        // register's.
        EXPECT_TRUE(secondHost.call("DisconnectEquipment", {Arg::text(b)}).retBool());
        EXPECT_TRUE(openShift(one, a));
        // Four openings: two interleaved ones, one after reconnecting and the one just made.
        EXPECT_EQ(first.requestsTo(kOpenPath).size(), 4U);
        EXPECT_TRUE(openShift(secondHost, b));
        // The fifth opening was sent under the second register's freed id but arrived at the
        // first, while the second register's count stays at 1.
        EXPECT_EQ(first.requestsTo(kOpenPath).size(), 5U);
        EXPECT_EQ(second.requestsTo(kOpenPath).size(), 1U);
        // A freed id is given to the next register that connects.
        EXPECT_EQ(connect(secondHost, connectionParameters(second, "222")), b);
    }
}

TEST_F(SeveralRegisters, AnIdThatNoConnectionGaveWorksWithTheLibrarySettings) {
    serveShifts(first, 1);
    serveShifts(second, 2);
    AddIn addin = AddIn::loadFresh();
    // Connecting on the next line replaces this address with the first register's, so it has to be
    // written again before the unconnected ids are tried.
    ASSERT_TRUE(addin.setParameter("BasicURL", second.baseUrl()));
    ASSERT_EQ(connect(addin, connectionParameters(first, "111")), "12345");
    // ConnectEquipment wrote the library's settings as well; SetParameter
    // changes only them, never a connected device's.
    ASSERT_TRUE(addin.setParameter("BasicURL", second.baseUrl()));
    // An unrelated number, the direct neighbour of the connected id, and no id at all: none of
    // them is refused, and each falls back to the library's settings.
    for (const char* id : {"1", "12346", ""}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(openShift(addin, id));
    }
    // The connected id still reaches the first register although the library now points to the
    // second. That splits the four openings into three and one.
    EXPECT_TRUE(openShift(addin, "12345"));
    EXPECT_EQ(second.requestsTo(kOpenPath).size(), 3U);
    EXPECT_EQ(first.requestsTo(kOpenPath).size(), 1U);
    // An id that is no text is no connected device either.
    EXPECT_TRUE(addin.call("OpenShift", {Arg::integer(12345), Arg::text(kShiftInput), Arg::out()})
                    .retBool());
    // The integer has the same digits as the connected id, yet the call went to the library's
    // register as its fourth opening.
    EXPECT_EQ(second.requestsTo(kOpenPath).size(), 4U);
}

TEST_F(SeveralRegisters, EquipmentTestNeverChangesAConnectedDevice) {
    serveShifts(first, 1);
    serveShifts(second, 2);
    AddIn addin = AddIn::loadFresh();
    const std::string a = connect(addin, connectionParameters(first, "111"));
    // The tested parameters carry the connected device's client id but the other register's
    // address. If the test stored them under that client id, the shift opened next would go to the
    // wrong register.
    const CallResult test = addin.call(
        "EquipmentTest",
        {Arg::text("ККТ"), Arg::text(connectionParameters(second, "111")), Arg::out(), Arg::out()});
    EXPECT_TRUE(test.retBool());
    // The equipment test reaches the register through one status request, sent to the address it
    // was given.
    EXPECT_EQ(second.requestsTo(kStatusPath).size(), 1U);
    EXPECT_TRUE(openShift(addin, a));
    EXPECT_EQ(first.requestsTo(kOpenPath).size(), 1U);
    EXPECT_EQ(second.requestsTo(kOpenPath).size(), 0U);
}

TEST_F(SeveralRegisters, EachObjectReportsItsOwnLastError) {
    // Different codes and messages make it visible whose error an object reports.
    first.on("GET", kXReportPath).reply(200, R"({"result":101,"message":"Смена не открыта"})");
    second.on("GET", kXReportPath).reply(200, R"({"result":202,"message":"Нет бумаги"})");
    AddIn one = AddIn::loadFresh();
    AddIn other = one.anotherObject();
    const std::string a = connect(one, connectionParameters(first, "111"));
    const std::string b = connect(other, connectionParameters(second, "222"));

    EXPECT_FALSE(one.call("PrintXReport", {Arg::text(a), Arg::text("")}).retBool());
    // Checked between the two failures: the first object has failed by now, and the other must
    // still report that there are no errors.
    EXPECT_EQ(other.lastError().text, "Нет ошибок");
    EXPECT_FALSE(other.call("PrintXReport", {Arg::text(b), Arg::text("")}).retBool());
    EXPECT_EQ(one.lastError().text, "Код ошибки 101 Смена не открыта");
    EXPECT_EQ(other.lastError().text, "Код ошибки 202 Нет бумаги");

    // A failure on an object that is gone stays with it.
    {
        // The inner scope destroys this object before the first one is asked again. Its code -99
        // must not appear there.
        AddIn third = one.anotherObject();
        third.call("Delay", {Arg::integer(1)});
        EXPECT_EQ(third.lastError().code, -99);
    }
    // A refusal by the register leaves the code at 0 and puts the register's own number into the
    // text, so code 0 alone doesn't mean that the last call succeeded.
    EXPECT_EQ(one.lastError().code, 0);
    EXPECT_EQ(one.lastError().text, "Код ошибки 101 Смена не открыта");
    // A new object starts without an error, even while an older one still holds its own.
    EXPECT_EQ(one.anotherObject().lastError().code, 0);
}

// ---- Many threads at once

std::string base64(const std::string& text) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes form 24 bits and are written as four groups of six: "Man" becomes "TWFu".
    // Testing i + 2 against the size, rather than i against size minus 2, keeps the unsigned
    // arithmetic from wrapping on texts shorter than two bytes.
    for (; i + 2 < text.size(); i += 3) {
        // The casts matter where char is signed: a byte above 127 would otherwise be sign-extended
        // and spoil the upper bits.
        const unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                           (static_cast<unsigned char>(text[i + 1]) << 8) |
                           static_cast<unsigned char>(text[i + 2]);
        for (int shift : {18, 12, 6, 0}) {
            out.push_back(kAlphabet[(v >> shift) & 63]);
        }
    }
    // One or two bytes are left over and padded to four characters: "M" gives "TQ==" and "Ma"
    // gives "TWE=". An empty text or a length divisible by three skips this block.
    if (i < text.size()) {
        unsigned v = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) {
            v |= static_cast<unsigned char>(text[i + 1]) << 8;
        }
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(i + 1 < text.size() ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::string saleOf(const std::string& mark) {
    // One marked position for 100.00, paid in full in cash. The mark is base64-encoded because it
    // contains the control character 0x1d, which XML 1.0 does not allow.
    return R"(<CheckPackage><Parameters CashierName="Кассир" OperationType="1" TaxationSystem="0"/>)"
           R"(<Positions><FiscalString Name="Обувь" Quantity="1" PriceWithDiscount="100.00" )"
           R"(AmountWithDiscount="100.00" VATRate="20" PaymentMethod="4" CalculationSubject="33" )"
           R"(MarkingCode=")" +
           base64(mark) + R"("/></Positions><Payments Cash="100.00"/></CheckPackage>)";
}

// A register that checks marks, registers receipts, reports its status and
// refuses X reports with its own code; each answer names the register.
void serveEverything(FakeRegister& reg, int number) {
    // The number is captured by value because the handler runs long after this function has
    // returned.
    reg.on("POST", kLabelCheckPath).respond([number](const RecordedRequest& r) {
        // With exceptions switched off, a malformed body yields a discarded value and an answer
        // with an empty mark, instead of an exception inside the fake register.
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        const std::string mark = body.is_discarded() ? "" : body["document"].value("rawLabel", "");
        return Reply{200, nlohmann::json{{"result", 0},
                                         {"document", {{"rawLabel", mark}, {"register", number}}}}
                              .dump()};
    });
    reg.on("POST", kReceiptPath)
        .reply(200, R"({"result":0,"document":{"docNumber":7,"fiscalCode":"1"}})");
    reg.on("GET", kStatusPath).reply(200, R"({"result":0})");
    // Register 2, for example, answers code 102, so an error text shows which register it came
    // from.
    reg.on("GET", kXReportPath)
        .reply(200, R"({"result":)" + std::to_string(100 + number) + R"(,"message":"нет"})");
}

TEST_F(SeveralRegisters, ManyThreadsEachWithItsOwnRegister) {
    constexpr int kRegisters = 4;
    constexpr int kRounds = 15;
    // Held by pointer, so each register stays at its address while the vector grows.
    std::vector<std::unique_ptr<FakeRegister>> registers;
    for (int k = 0; k < kRegisters; ++k) {
        registers.push_back(std::make_unique<FakeRegister>());
        serveEverything(*registers.back(), k);
    }
    // Stands apart from the four connected registers and receives only what is sent with the
    // library's settings.
    FakeRegister library;
    serveShifts(library, 9);

    AddIn loaded = AddIn::loadFresh();
    std::vector<AddIn> objects;
    std::vector<std::string> ids;
    // All objects and ids are created before the first thread starts. The threads keep references
    // into both vectors, so neither may grow afterwards.
    for (int k = 0; k < kRegisters; ++k) {
        objects.push_back(loaded.anotherObject());
        ids.push_back(
            connect(objects.back(), connectionParameters(*registers[k], std::to_string(500 + k))));
        ASSERT_FALSE(ids.back().empty());
    }
    AddIn settingsObject = loaded.anotherObject();

    // The threads only collect their findings, and the main thread judges them. The counter is
    // atomic because all of them raise it, while each writes just its own element of the texts,
    // which therefore needs no lock.
    std::atomic<int> faults{0};
    std::vector<std::string> faultTexts(kRegisters);
    std::vector<std::thread> threads;
    for (int k = 0; k < kRegisters; ++k) {
        // The index is copied because the loop variable changes and ends while the thread runs.
        // Everything captured by reference lives until after the join.
        threads.emplace_back([&, k] {
            AddIn& addin = objects[k];
            const std::string& id = ids[k];
            for (int round = 0; round < kRounds; ++round) {
                // Each register and round gets its own mark: register 2 in round 3 starts with
                // 010462213. The literal is split after \x1d because the hexadecimal escape would
                // otherwise swallow the characters 93ab as further digits.
                const std::string mark = "01046" + std::to_string(k) + "21" +
                                         std::to_string(round) +
                                         "\x1d"
                                         "93ab";
                const std::string request =
                    R"(<RequestKM GUID="g" MarkingCode=")" + base64(mark) + R"("/>)";
                const bool checked =
                    addin.call("RequestKM", {Arg::text(id), Arg::text(request), Arg::out()})
                        .retBool();
                // Sells the mark that was checked just before. The receipt should carry that
                // check's result, so the order of the two calls matters.
                const bool sold = addin
                                      .call("ProcessCheck", {Arg::text(id), Arg::boolean(false),
                                                             Arg::text(saleOf(mark)), Arg::out()})
                                      .retBool();
                const bool status =
                    addin.call("GetCurrentStatus", {Arg::text(id), Arg::text(""), Arg::out()})
                        .retBool();
                // The register always refuses this report, so false is the expected answer here.
                const bool refused =
                    !addin.call("PrintXReport", {Arg::text(id), Arg::text("")}).retBool();
                // Read directly after the refusal, before another call on this object can replace
                // the error.
                const auto error = addin.lastError();
                if (!checked || !sold || !status || !refused ||
                    error.text != "Код ошибки " + std::to_string(100 + k) + " нет") {
                    ++faults;
                    // A later faulty round overwrites the text, so the message shows the last
                    // fault of each register.
                    faultTexts[k] = error.text;
                }
            }
        });
    }
    // Meanwhile the library's settings change, and unconnected calls use them.
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            // The address has to be set before the shift is opened: at the start the library still
            // holds the settings of the register connected last, and the first opening would go
            // there.
            settingsObject.setParameter("BasicURL", library.baseUrl());
            settingsObject.setParameter("debugOutput", round % 2 == 0);
            // These logins must stay in the library's settings. The receipts are checked below for
            // the login given at connection.
            settingsObject.setParameter("Login", "other" + std::to_string(round));
            // No register was connected under id "1", so the opening follows the library's
            // settings. Its answer is ignored here, and the requests are counted at the end.
            openShift(settingsObject, "1");
        }
    });
    // Joining comes before any assertion that could leave the test, since destroying a running
    // thread object ends the process. It also makes the collected texts and requests complete.
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(faults.load(), 0) << ::testing::PrintToString(faultTexts);

    for (int k = 0; k < kRegisters; ++k) {
        SCOPED_TRACE(k);
        const FakeRegister& reg = *registers[k];
        // Exactly one request per round, so a call that was lost, repeated or sent to a neighbour
        // changes the count.
        EXPECT_EQ(reg.requestsTo(kLabelCheckPath).size(), std::size_t{kRounds});
        EXPECT_EQ(reg.requestsTo(kStatusPath).size(), std::size_t{kRounds});
        EXPECT_EQ(reg.requestsTo(kXReportPath).size(), std::size_t{kRounds});
        // The shifts are opened by the settings thread alone, so a single one here would mean that
        // it had reached a connected register.
        EXPECT_EQ(reg.requestsTo(kOpenPath).size(), 0U);
        const auto receipts = reg.requestsTo(kReceiptPath);
        ASSERT_EQ(receipts.size(), std::size_t{kRounds});
        for (const RecordedRequest& receipt : receipts) {
            EXPECT_EQ(receipt.queryParam("clientId"), std::to_string(500 + k));
            EXPECT_EQ(receipt.user, "su");
            // Each marked position carries its own register's check of its code.
            const auto body = nlohmann::json::parse(receipt.body);
            // The key is spelled this way in the receipt body and must be looked up the same way.
            // If it is missing, the empty default makes the size assertion fail and print the
            // body.
            const auto marked = body["document"].value("labledOperations", nlohmann::json::array());
            ASSERT_EQ(marked.size(), 1U) << receipt.body;
            // The default -1 matches no register, so a position without a check result fails as
            // surely as one carrying a neighbour's result.
            EXPECT_EQ(
                marked[0].value("labelCheckResult", nlohmann::json::object()).value("register", -1),
                k)
                << receipt.body;
        }
    }
    // All 15 openings of the settings thread arrived here, although its address, login and debug
    // setting were being written while the other threads worked.
    EXPECT_EQ(library.requestsTo(kOpenPath).size(), std::size_t{kRounds});
}

}  // namespace
